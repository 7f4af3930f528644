// A URL value parsed and serialised by the rules of the WHATWG URL Standard.
// Plain data and free functions: no toolkit and no system calls.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

class Url {
public:
    // The serialisation ("href"): lower-case scheme and host, default port dropped,
    // "/" as the path of a special URL that has none.
    const std::string& href() const { return m_href; }

    // Components as the URL Standard's API names them.
    std::string protocol() const; // "http:"
    std::string username() const;
    std::string password() const;
    std::string host() const;     // hostname plus ":port" when a port is present
    std::string hostname() const; // IPv6 in brackets
    std::string port() const;     // "" when absent
    std::string pathname() const;
    std::string search() const; // "" or "?..."
    std::string hash() const;   // "" or "#..."
    std::string origin() const; // "null" for opaque origins

    std::string_view scheme() const; // without the colon
    std::optional<std::uint16_t> port_number() const;
    bool is_special() const;
    bool has_opaque_path() const;
    // A host is present (possibly empty, as in "file:///x"); "about:blank" has none.
    bool has_host() const { return m_has_host; }
    // Present but empty differs from absent: "http://a/?" keeps its "?".
    bool has_query() const { return m_path_end < m_query_end; }
    bool has_fragment() const { return m_query_end < m_href.size(); }

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    friend class Parser;
    friend std::expected<Url, std::string> parse(std::string_view input, const Url* base);

    // m_href is scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
    // ["?" query] ["#" fragment]; the offsets below cut it into those pieces.
    std::string m_href;
    std::uint32_t m_scheme_end = 0;     // the ':' after the scheme
    std::uint32_t m_username_start = 0; // after "//"; equals m_host_start without userinfo
    std::uint32_t m_username_end = 0;
    std::uint32_t m_password_end = 0; // == m_username_end without password, else past it
    std::uint32_t m_host_start = 0;   // after '@' when there is userinfo
    std::uint32_t m_host_end = 0;
    std::uint32_t m_path_start = 0; // after ":port" and after a "/." guard
    std::uint32_t m_path_end = 0;   // the '?', else the '#', else the end
    std::uint32_t m_query_end = 0;  // the '#', else the end
    std::optional<std::uint16_t> m_port;
    bool m_has_host = false;
    bool m_opaque_path = false;
};

// Parses `input` against an optional `base`. A failure carries a short English
// description of what is wrong (for example "invalid port").
std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21),
// nothing for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace url
