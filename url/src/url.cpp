/*
 * Serialises a parser record into one href string while noting the offset where each component
 * ends, then answers every getter by slicing that string; to_record slices the same offsets back
 * into a record so a parsed Url can serve as a base. The offsets are written in order as the
 * string grows, so each one is at least the one before. The delimiters ':', '@', '?' and '#' sit
 * at known offsets, and the getters and to_record skip them by adding or subtracting one.
 */
#include "url/url.h"

#include "record.h"

namespace url {

namespace detail {

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

} // namespace detail

std::optional<std::uint16_t> default_port(std::string_view scheme) { return detail::default_port(scheme); }

Url Parser::from_record(const detail::Record& record) {
        Url url;
        std::string& out = url.m_href;
        // Each call gives the offset of the next character to be appended, so every offset is
        // taken right after its component is written.
        const auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
        out = record.scheme;
        url.m_scheme_end = here();
        out += ':';
        if (record.host) {
            out += "//";
            url.m_username_start = here();
            out += record.username;
            url.m_username_end = here();
            // An empty password writes nothing, so password_end equal to username_end means no
            // password; password() and to_record rely on that.
            if (!record.password.empty()) {
                out += ':';
                out += record.password;
            }
            url.m_password_end = here();
            if (!record.username.empty() || !record.password.empty())
                out += '@';
            url.m_host_start = here();
            out += *record.host;
            url.m_host_end = here();
            if (record.port) {
                out += ':';
                out += std::to_string(*record.port);
            }
        } else {
            // With no host, all credential and host offsets collapse onto the position right after
            // ':', so their substrings come out empty.
            url.m_username_start = url.m_username_end = url.m_password_end = here();
            url.m_host_start = url.m_host_end = here();
        }
        if (record.has_opaque_path) {
            url.m_path_start = here();
            out += record.opaque_path;
        } else {
            // Without a host, a path starting with an empty segment would read as "//host".
            if (!record.host && record.path.size() > 1 && record.path[0].empty())
                out += "/.";
            // The path starts after any "/." so pathname() excludes it: scheme "web" with segments
            // {"", "x"} gives "web:/.//x" and pathname "//x".
            url.m_path_start = here();
            for (const std::string& segment : record.path) {
                out += '/';
                out += segment;
            }
        }
        url.m_path_end = here();
        if (record.query) {
            out += '?';
            out += *record.query;
        }
        // Set even without a query, so hash() can measure from it.
        url.m_query_end = here();
        if (record.fragment) {
            out += '#';
            out += *record.fragment;
        }
        // The port is kept apart as well as written into href; host() rebuilds "host:port" from
        // this value.
        url.m_port = record.port;
        url.m_has_host = record.host.has_value();
        url.m_opaque_path = record.has_opaque_path;
        return url;
}

detail::Record Parser::to_record(const Url& url) {
        const std::string_view href = url.m_href;
        detail::Record record;
        record.scheme = href.substr(0, url.m_scheme_end);
        if (url.m_has_host) {
            record.username = href.substr(url.m_username_start, url.m_username_end - url.m_username_start);
            if (url.m_password_end > url.m_username_end)
                record.password = href.substr(url.m_username_end + 1, url.m_password_end - url.m_username_end - 1);
            record.host = std::string(href.substr(url.m_host_start, url.m_host_end - url.m_host_start));
        }
        record.port = url.m_port;
        const std::string_view path = href.substr(url.m_path_start, url.m_path_end - url.m_path_start);
        record.has_opaque_path = url.m_opaque_path;
        if (url.m_opaque_path) {
            record.opaque_path = path;
        } else {
            // A non-opaque path begins with '/', so scanning starts at 1. "/a//b" yields "a", "",
            // "b"; "/a/" yields "a" and a final empty segment, since start equals the size once;
            // an empty path yields none.
            std::size_t start = 1;
            while (start <= path.size() && !path.empty()) {
                const std::size_t slash = path.find('/', start);
                const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
                record.path.emplace_back(path.substr(start, end - start));
                start = end + 1;
            }
        }
        if (url.has_query())
            record.query = std::string(href.substr(url.m_path_end + 1, url.m_query_end - url.m_path_end - 1));
        if (url.has_fragment())
            record.fragment = std::string(href.substr(url.m_query_end + 1));
        return record;
}

// Includes the ':' after the scheme, e.g. "https:".
std::string Url::protocol() const { return m_href.substr(0, m_scheme_end + 1); }

std::string Url::username() const {
    return m_href.substr(m_username_start, m_username_end - m_username_start);
}

std::string Url::password() const {
    if (m_password_end == m_username_end)
        return {};
    return m_href.substr(m_username_end + 1, m_password_end - m_username_end - 1);
}

std::string Url::host() const {
    if (!m_has_host)
        return {};
    std::string out = hostname();
    if (m_port) {
        out += ':';
        out += std::to_string(*m_port);
    }
    return out;
}

std::string Url::hostname() const { return m_href.substr(m_host_start, m_host_end - m_host_start); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::pathname() const { return m_href.substr(m_path_start, m_path_end - m_path_start); }

std::string Url::search() const {
    // A gap of one is a lone '?', an empty query, reported the same as no query.
    if (m_query_end - m_path_end <= 1)
        return {};
    return m_href.substr(m_path_end, m_query_end - m_path_end);
}

std::string Url::hash() const {
    // A lone '#' at the end is reported as no fragment.
    if (m_href.size() - m_query_end <= 1)
        return {};
    return m_href.substr(m_query_end);
}

std::string Url::origin() const {
    const std::string_view own_scheme = scheme();
    if (own_scheme == "blob") {
        // The origin of the URL the blob was made under, when that is an http(s) URL.
        const auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    // "file" is special but is not listed here, so its origin is "null".
    if (own_scheme == "http" || own_scheme == "https" || own_scheme == "ws" || own_scheme == "wss" ||
        own_scheme == "ftp")
        return std::string(own_scheme) + "://" + host();
    return "null";
}

std::string_view Url::scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }

std::optional<std::uint16_t> Url::port_number() const { return m_port; }

bool Url::is_special() const { return detail::is_special_scheme(scheme()); }

bool Url::has_opaque_path() const { return m_opaque_path; }

} // namespace url
