// The basic URL parser: a state machine over the bytes of the input. Every special code point
// is ASCII, so working on UTF-8 bytes is equivalent to working on code points.
#include "encoding.h"
#include "host.h"
#include "record.h"
#include "url/url.h"

#include <cstdint>

namespace url {
namespace {

using detail::EncodeSet;
using detail::Record;

// step() dispatches on the current state. A state that must see the current byte again sets the
// next state and decrements m_pointer, and run() then advances it back to the same byte.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Value returned by c() and at() outside the input. run() feeds it once as the final step of every
// parse.
constexpr int end_of_input = -1;

// Matches any byte up to and including 0x20, that is NUL, every C0 control and space.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    if (!detail::is_ascii(out))
        out = detail::repair_utf8(out);
    return out;
}

// Exactly two bytes: an ASCII letter, then ':' or '|', as in "C:" or "c|".
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && detail::is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// A drive letter counts at the start only when the input ends there or the next byte ends a
// segment. "c:/x" counts; "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// lower must already be lower case. Only text is folded, so "%2E" matches "%2e".
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (detail::to_ascii_lower(text[i]) != lower[i])
            return false;
    return true;
}

bool is_single_dot_segment(std::string_view text) {
    return text == "." || equals_ignoring_case(text, "%2e");
}

// Percent-encoded dots count because the Path state keeps '%' escapes as written, so ".%2E" is a
// double-dot segment.
bool is_double_dot_segment(std::string_view text) {
    return text == ".." || equals_ignoring_case(text, ".%2e") || equals_ignoring_case(text, "%2e.") ||
           equals_ignoring_case(text, "%2e%2e");
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// Runs over the cleaned input and builds m_url. The base, when given, is converted once to a
// Record and is only read afterwards.
class StateMachine {
public:
    StateMachine(std::string input, const Url* base) : m_input(std::move(input)) {
        if (base)
            m_base = Parser::to_record(*base);
    }

    // Each pass handles one byte, and the first failure ends the parse. The step taken at the
    // position equal to the input size sees end_of_input. The loop stops after that step unless
    // the step moved the pointer back; in that case the new state sees end_of_input again.
    std::expected<Record, std::string> run() {
        for (;; ++m_pointer) {
            if (auto failure = step())
                return std::unexpected(std::move(*failure));
            if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size()))
                break;
        }
        return std::move(m_url);
    }

private:
    int c() const { return at(m_pointer); }
    // Positions out of range in either direction read as end_of_input.
    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(m_input.size())
                   ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
                   : end_of_input;
    }
    std::string_view remaining_from_pointer() const {
        return std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer));
    }
    // Depends on m_url.scheme, which Relative and NoScheme may copy from the base, so the answer
    // can change during a parse.
    bool special() const { return detail::is_special_scheme(m_url.scheme); }
    bool is_slash_or_special_backslash(int ch) const {
        return ch == '/' || (ch == '\\' && special());
    }

    // Returns a failure description, or nothing to go on.
    std::optional<std::string> step() {
        const int ch = c();
        switch (m_state) {
        case State::SchemeStart:
            // Without a leading letter there is no scheme, and the byte is reread in NoScheme.
            if (detail::is_ascii_alpha(ch)) {
                m_buffer += detail::to_ascii_lower(static_cast<char>(ch));
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_pointer;
            }
            break;

        case State::Scheme:
            if (detail::is_ascii_alpha(ch) || detail::is_ascii_digit(ch) || ch == '+' || ch == '-' ||
                ch == '.') {
                m_buffer += detail::to_ascii_lower(static_cast<char>(ch));
            } else if (ch == ':') {
                m_url.scheme = std::move(m_buffer);
                m_buffer.clear();
                if (m_url.scheme == "file") {
                    m_state = State::File;
                } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (at(m_pointer + 1) == '/') {
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    // Anything else is an opaque path, as in "mailto:x".
                    m_url.has_opaque_path = true;
                    m_state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all, which also covers reaching the end without a ':'.
                // Setting the pointer to -1 lets run()'s increment restart at byte 0 in NoScheme,
                // so "a/b" is reparsed as a relative reference.
                m_buffer.clear();
                m_state = State::NoScheme;
                m_pointer = -1;
            }
            break;

        case State::NoScheme:
            // A base is required. A base with an opaque path can only take a fragment-only input.
            if (!m_base || (m_base->has_opaque_path && ch != '#'))
                return "missing scheme";
            // For "#x" against "mailto:a", the result copies scheme, opaque path and query from
            // the base and takes the new fragment.
            if (m_base->has_opaque_path && ch == '#') {
                m_url.scheme = m_base->scheme;
                m_url.has_opaque_path = true;
                m_url.opaque_path = m_base->opaque_path;
                m_url.query = m_base->query;
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (m_base->scheme != "file") {
                m_state = State::Relative;
                --m_pointer;
            } else {
                m_state = State::File;
                --m_pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (ch == '/' && at(m_pointer + 1) == '/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            break;

        case State::PathOrAuthority:
            if (ch == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::Relative:
            m_url.scheme = m_base->scheme;
            if (is_slash_or_special_backslash(ch)) {
                m_state = State::RelativeSlash;
            } else {
                copy_authority_from_base();
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (ch == '?') {
                    m_url.query = "";
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                } else if (ch != end_of_input) {
                    m_url.query.reset();
                    shorten_path(m_url);
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            break;

        case State::RelativeSlash:
            if (special() && (ch == '/' || ch == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (ch == '/') {
                m_state = State::Authority;
            } else {
                copy_authority_from_base();
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            // With "//", both slashes are consumed by this increment plus run()'s. Otherwise the
            // byte is reread, and the next state skips any mix of slashes and backslashes, so
            // "http:/\h" still reaches the host.
            if (ch == '/' && at(m_pointer + 1) == '/')
                ++m_pointer;
            else
                --m_pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (ch != '/' && ch != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            break;

        case State::Authority:
            // Bytes are buffered until an '@' or the end of the authority, so only the last '@'
            // separates userinfo from host.
            if (ch == '@') {
                // Each later '@' turns the earlier one into "%40", which the Userinfo set leaves
                // as is. The first ':' of the whole userinfo splits username from password, so
                // "a:b@c@d" gives username "a", password "b%40c" and host "d".
                if (m_at_sign_seen)
                    m_buffer.insert(0, "%40");
                m_at_sign_seen = true;
                for (char b : m_buffer) {
                    if (b == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    detail::append_encoded(m_password_token_seen ? m_url.password : m_url.username,
                                           static_cast<unsigned char>(b), EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (ch == end_of_input || is_slash_or_special_backslash(ch) || ch == '?' ||
                       ch == '#') {
                if (m_at_sign_seen && m_buffer.empty())
                    return "missing host";
                // Moves back by the buffer length plus one so that, after run()'s increment, the
                // Host state rereads the host and port text from its first byte.
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer += static_cast<char>(ch);
            }
            break;

        case State::Host:
            // Colons inside brackets belong to an IPv6 address, not to a port separator.
            if (ch == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return "missing host";
                auto host = detail::parse_host(m_buffer, special());
                if (!host)
                    return std::move(host.error());
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::Port;
            } else if (ch == end_of_input || is_slash_or_special_backslash(ch) || ch == '?' ||
                       ch == '#') {
                --m_pointer;
                if (special() && m_buffer.empty())
                    return "missing host";
                auto host = detail::parse_host(m_buffer, special());
                if (!host)
                    return std::move(host.error());
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            } else {
                if (ch == '[')
                    m_inside_brackets = true;
                if (ch == ']')
                    m_inside_brackets = false;
                m_buffer += static_cast<char>(ch);
            }
            break;

        case State::Port:
            // Overflow is caught digit by digit, so a long run of digits fails as soon as it
            // passes 65535, and the uint32 never wraps.
            if (detail::is_ascii_digit(ch)) {
                m_buffer += static_cast<char>(ch);
            } else if (ch == end_of_input || is_slash_or_special_backslash(ch) || ch == '?' ||
                       ch == '#') {
                if (!m_buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : m_buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        if (port > 65535)
                            return "invalid port";
                    }
                    if (detail::default_port(m_url.scheme) != port)
                        m_url.port = static_cast<std::uint16_t>(port);
                    m_buffer.clear();
                }
                m_state = State::PathStart;
                --m_pointer;
            } else {
                // Any other byte, a letter for example, fails the port.
                return "invalid port";
            }
            break;

        case State::File:
            m_url.scheme = "file";
            // The host starts out empty, so a file URL parsed here has a host even when none is
            // written.
            m_url.host = "";
            if (ch == '/' || ch == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->scheme == "file") {
                m_url.host = m_base->host;
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (ch == '?') {
                    m_url.query = "";
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                } else if (ch != end_of_input) {
                    m_url.query.reset();
                    if (!starts_with_windows_drive_letter(remaining_from_pointer()))
                        shorten_path(m_url);
                    else
                        m_url.path.clear();
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                // Without a file base the rest is a path on the empty host, so "file:x" gets the
                // single segment "x".
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileSlash:
            if (ch == '/' || ch == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->scheme == "file") {
                    m_url.host = m_base->host;
                    if (!starts_with_windows_drive_letter(remaining_from_pointer()) &&
                        !m_base->path.empty() && is_normalized_windows_drive_letter(m_base->path[0]))
                        m_url.path.push_back(m_base->path[0]);
                }
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileHost:
            if (ch == end_of_input || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // The drive letter stays in the buffer and becomes the first segment.
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.host = "";
                    m_state = State::PathStart;
                } else {
                    auto host = detail::parse_host(m_buffer, special());
                    if (!host)
                        return std::move(host.error());
                    if (*host == "localhost")
                        host->clear();
                    m_url.host = std::move(*host);
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer += static_cast<char>(ch);
            }
            break;

        case State::PathStart:
            // For special URLs PathStart always moves to Path. One leading slash or backslash is
            // consumed; any other byte is reread as path text.
            if (special()) {
                m_state = State::Path;
                if (ch != '/' && ch != '\\')
                    --m_pointer;
            } else if (ch == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (ch == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (ch != end_of_input) {
                m_state = State::Path;
                if (ch != '/')
                    --m_pointer;
            }
            break;

        case State::Path:
            // A segment ends at a slash (or a backslash for special schemes), a '?', a '#' or the
            // end. The buffered bytes are already percent-encoded.
            if (ch == end_of_input || is_slash_or_special_backslash(ch) || ch == '?' || ch == '#') {
                const bool slash = is_slash_or_special_backslash(ch);
                if (is_double_dot_segment(m_buffer)) {
                    shorten_path(m_url);
                    if (!slash)
                        m_url.path.emplace_back();
                } else if (is_single_dot_segment(m_buffer)) {
                    // A final "." leaves an empty segment, so "/a/." becomes "/a/".
                    if (!slash)
                        m_url.path.emplace_back();
                } else {
                    // The first segment of a file path is normalised, for example from "c|" to
                    // "c:".
                    if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer))
                        m_buffer[1] = ':';
                    m_url.path.push_back(std::move(m_buffer));
                }
                m_buffer.clear();
                if (ch == '?') {
                    m_url.query = "";
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                }
            } else {
                // Bytes outside the Path set, '%' and '.' among them, are copied as they are.
                detail::append_encoded(m_buffer, static_cast<unsigned char>(ch), EncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (ch == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (ch == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (ch == ' ') {
                // A space just before the query or fragment would be lost to trimming on reparse.
                const int next = at(m_pointer + 1);
                m_url.opaque_path += next == '?' || next == '#' ? "%20" : " ";
            } else if (ch != end_of_input) {
                // Opaque paths encode only bytes outside printable ASCII.
                detail::append_encoded(m_url.opaque_path, static_cast<unsigned char>(ch),
                                       EncodeSet::C0Control);
            }
            break;

        case State::Query:
            // Query bytes are collected and then encoded together at '#' or at the end. Special
            // schemes also encode '\''.
            if (ch == '#' || ch == end_of_input) {
                detail::append_encoded(*m_url.query, m_buffer,
                                       special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                m_buffer.clear();
                if (ch == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                }
            } else {
                m_buffer += static_cast<char>(ch);
            }
            break;

        case State::Fragment:
            // Every remaining byte belongs to the fragment, including any further '#'.
            if (ch != end_of_input)
                detail::append_encoded(*m_url.fragment, static_cast<unsigned char>(ch),
                                       EncodeSet::Fragment);
            break;
        }
        return std::nullopt;
    }

    // Used by the relative states, which run only when m_base is set.
    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }

    std::string m_input;
    // Set only when a base was passed; NoScheme refuses to continue without one.
    std::optional<Record> m_base;
    Record m_url;
    State m_state = State::SchemeStart;
    // Holds the scheme, userinfo, host, port, path segment or query collected so far. Each state
    // clears it once it has used the contents.
    std::string m_buffer;
    // Signed so that it can be set to -1 for a restart from byte 0.
    std::ptrdiff_t m_pointer = 0;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    // These flags persist across several '@', so the first ':' of the whole userinfo wins.
    bool m_password_token_seen = false;
};

} // namespace

// Cleans the input, runs the machine and converts the finished Record into a Url. Any failure text
// is passed through unchanged.
std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
    StateMachine machine(clean_input(input), base);
    auto record = machine.run();
    if (!record)
        return std::unexpected(std::move(record.error()));
    return Parser::from_record(*record);
}

} // namespace url
