// URL patterns: compiling any text and matching any address never crashes; the literal
// pattern written from an address matches that address (also with its path cut short by a
// wildcard); and a component's leftmost wildcard matching agrees with a full search.
//
// Input: a pattern text, a line feed, an address text.
#include "url/url.h"
#include "windowshell/access.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Pattern text that stands for exactly `text`: every character the pattern syntax reads
// specially is escaped.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("*?+:()\\{}#@/[]").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string escape_path(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Slashes stay: they are path separators to the parser, not delimiters.
        if (c != '/' && std::string_view("*?+:()\\{}#@").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The literal pattern of a special address with a host: scheme, host, port, path, query, fragment.
std::string literal_pattern(const url::Url& address, std::string_view path) {
    std::string text = std::string(address.scheme()) + "://";
    const std::string host = address.hostname();
    text += host.starts_with('[') ? "[" + escape(host.substr(1, host.size() - 2)) + "]" : escape(host);
    if (!address.port().empty())
        text += ":" + address.port();
    text += path;
    if (const std::string search = address.search(); !search.empty())
        text += "\\?" + escape(search.substr(1)); // escaped: after a wildcard "?" is a modifier
    if (const std::string hash = address.hash(); !hash.empty())
        text += "#" + escape(hash.substr(1));
    return text;
}

// Whether `value` matches the pieces joined by '*' wildcards, by full dynamic programming.
bool full_search(const std::vector<std::string>& pieces, std::string_view value) {
    constexpr int wildcard = -1;
    std::vector<int> pattern;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            pattern.push_back(wildcard);
        for (char c : pieces[i])
            pattern.push_back(static_cast<unsigned char>(c));
    }
    // row[j]: the pattern so far matches the first j characters of the value.
    std::vector<char> row(value.size() + 1, 0), next(value.size() + 1, 0);
    row[0] = 1;
    for (int p : pattern) {
        for (std::size_t j = 0; j <= value.size(); ++j) {
            if (p == wildcard)
                next[j] = row[j] || (j > 0 && next[j - 1]);
            else
                next[j] = j > 0 && row[j - 1] && static_cast<unsigned char>(value[j - 1]) == p;
        }
        row.swap(next);
    }
    return row[value.size()] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view pattern_text = input.substr(0, split);
    const std::string_view address_text = split == std::string_view::npos ? "" : input.substr(split + 1);

    static const url::Url fixed[] = {*url::parse("http://127.0.0.1:3199/"),
                                     *url::parse("https://user:pw@example.com/a/b?q#f"),
                                     *url::parse("file:///tmp/x"), *url::parse("about:blank")};
    const auto address = url::parse(address_text);
    if (auto pattern = ws::UrlPattern::compile(pattern_text)) {
        for (const url::Url& u : fixed)
            (void)pattern->matches(u);
        if (address)
            (void)pattern->matches(*address);
        // Compiling is a function of the text alone.
        auto again = ws::UrlPattern::compile(pattern_text);
        fuzz::require(again && (!address || again->matches(*address) == pattern->matches(*address)), "compiling is repeatable");
    }

    if (address && address->is_special() && address->scheme() != "file" && address->has_host()) {
        const std::string path = address->pathname();
        const std::string exact = literal_pattern(*address, escape_path(path));
        auto pattern = ws::UrlPattern::compile(exact);
        fuzz::require(pattern && pattern->matches(*address), "an address's literal pattern matches it");
        // The same with the path cut anywhere and the rest left to a wildcard.
        const std::size_t cut = 1 + (path.size() - 1) * (size % 7) / 7; // the leading '/' stays
        auto prefix = ws::UrlPattern::compile(literal_pattern(*address, escape_path(path.substr(0, cut)) + "*"));
        fuzz::require(prefix && prefix->matches(*address), "a path prefix and a wildcard match it");
    }

    // The component matcher, leftmost wildcard by wildcard, against a full search.
    if (pattern_text.size() <= 64 && address_text.size() <= 256) {
        ws::UrlPattern::Component component;
        component.pieces.assign(1, "");
        for (char c : pattern_text) {
            if (c == '*')
                component.pieces.emplace_back();
            else
                component.pieces.back() += c;
        }
        fuzz::require(component.matches(address_text) == full_search(component.pieces, address_text), "leftmost wildcard matching is complete");
    }
    return 0;
}
