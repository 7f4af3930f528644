// Parsing never crashes, and a serialised URL is a fixed point of parsing: parsing an href
// gives the same href, alone and against a base.
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The components put back together give the href, so the offsets behind them are consistent.
std::string reassemble(const url::Url& u) {
    std::string out = u.protocol();
    if (u.has_host()) {
        out += "//";
        if (!u.username().empty() || !u.password().empty())
            out += u.username() + (u.password().empty() ? "" : ":" + u.password()) + "@";
        out += u.host();
    }
    const std::string path = u.pathname();
    if (!u.has_host() && !u.has_opaque_path() && path.starts_with("//"))
        out += "/.";
    out += path;
    if (u.has_query())
        out += "?" + u.search().substr(u.search().empty() ? 0 : 1);
    if (u.has_fragment())
        out += "#" + u.hash().substr(u.hash().empty() ? 0 : 1);
    return out;
}

void check_fixed_point(const url::Url& parsed) {
    if (reassemble(parsed) != parsed.href())
        std::abort();
    const auto again = url::parse(parsed.href());
    if (!again || again->href() != parsed.href())
        std::abort();
    (void)parsed.origin();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const url::Url http_base = *url::parse("http://user:pw@example.com:8080/dir/page?q#f");
    static const url::Url file_base = *url::parse("file:///C:/dir/file");
    static const url::Url opaque_base = *url::parse("about:blank");

    if (const auto parsed = url::parse(input))
        check_fixed_point(*parsed);
    for (const url::Url* base : {&http_base, &file_base, &opaque_base}) {
        if (const auto parsed = url::parse(input, base)) {
            check_fixed_point(*parsed);
            // An absolute href resolves to itself against any base.
            const auto against_base = url::parse(parsed->href(), base);
            if (!against_base || against_base->href() != parsed->href())
                std::abort();
        }
    }
    return 0;
}
