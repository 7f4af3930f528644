// Label globs, URL patterns and the access check. URL patterns follow the constructor-string
// syntax of the URL Pattern standard, restricted to literal text and '*' wildcards: named
// groups, regular expressions, {} groups and modifiers are refused when a pattern is compiled,
// so a pattern can never mean more than it appears to.
#include "windowshell/access.h"

#include "url/url.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ws {
namespace {

// Length of the UTF-8 sequence that starts with this byte; 1 for a stray continuation byte,
// so matching always moves on.
std::size_t utf8_length(unsigned char lead) {
    // Lead bytes from 0xF0 up open four-byte sequences, 0xE0 to 0xEF three, and 0xC0 to 0xDF two.
    // The continuation bytes are not checked, so every caller clamps the result with std::min to
    // avoid stepping past the end of a truncated sequence.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Glob

Result<Glob> Glob::compile(std::string_view pattern) {
    // Every text is accepted as it stands. '*' and '?' take their meaning only in matches, and no
    // other character is special.
    Glob glob;
    glob.m_text = std::string(pattern);
    return glob;
}

// A greedy match that remembers only the latest '*'. That is enough, because a later star can
// absorb anything an earlier one would have. Example: "main-*" against "main-1" matches "main-"
// literally, the star records p=6 and t=5, the '1' fails, and the backtrack lets the star eat it,
// leaving p at the pattern's end.
bool Glob::matches(std::string_view text) const {
    const std::string_view pattern = m_text;
    std::size_t p = 0, t = 0;
    // Where to resume after the last '*': the pattern just past it and the text it has eaten.
    std::optional<std::size_t> star_p;
    // Always set together with star_p. It is read only once star_p holds a value.
    std::size_t star_t = 0;
    while (t < text.size()) {
        // The star first matches nothing. The text is not advanced here; a mismatch later grows
        // what it has eaten.
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_t = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            // '?' stands for one whole code point, not one byte. For example, "a?" matches "aé"
            // even though 'é' is two bytes.
            ++p;
            t = std::min(text.size(), t + utf8_length(static_cast<unsigned char>(text[t])));
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star_p) {
            p = *star_p;
            star_t = std::min(text.size(),
                              star_t + utf8_length(static_cast<unsigned char>(text[star_t])));
            t = star_t;
        } else {
            return false;
        }
    }
    // Stars at the end of the pattern match the empty rest. For example, "main*" matches "main".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// ---------------------------------------------------------------------------------------------
// URL pattern: tokens

namespace {

// InvalidChar marks a trailing backslash or a ':' that does not start a named group. The parser
// still reads such a ':' as a delimiter, but split_component refuses it inside a component.
enum class TokenType { Char, EscapedChar, InvalidChar, Asterisk, Modifier, End };

struct Token {
    TokenType type;
    // For an escaped character this is the offset of its backslash. component_text uses these
    // offsets to cut raw text, escapes included.
    std::size_t start; // byte offset in the pattern text
    std::string value; // the character (one code point), unescaped
};

// Only the ASCII start characters are listed. Any byte from 0x80 up is also taken as a possible
// name start where this is called.
bool is_ascii_identifier_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// Lenient tokenizing as the constructor string is read; what our patterns do not support is
// refused here with a reason.
Result<std::vector<Token>> tokenize(std::string_view text) {
    // The text is walked one UTF-8 sequence at a time, so each token's value is a single code
    // point.
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = std::min(text.size() - i, utf8_length(c));
        const std::string one(text.substr(i, length));
        switch (c) {
        case '*':
            tokens.push_back({TokenType::Asterisk, i, one});
            break;
        case '?':
        case '+':
            tokens.push_back({TokenType::Modifier, i, one});
            break;
        case '\\':
            // A backslash at the very end has nothing to escape, so it becomes InvalidChar with
            // the backslash as its value.
            if (i + 1 >= text.size()) {
                tokens.push_back({TokenType::InvalidChar, i, one});
            } else {
                // The escaped character may be multi-byte, and its length is clamped to what is
                // left of the text.
                const std::size_t next = std::min(
                    text.size() - i - 1, utf8_length(static_cast<unsigned char>(text[i + 1])));
                tokens.push_back(
                    {TokenType::EscapedChar, i, std::string(text.substr(i + 1, next))});
                // Skips the backslash and the escaped character together. The continue avoids the
                // i += length below, which would count the backslash twice.
                i += 1 + next;
                continue;
            }
            break;
        case ':':
            // ":name" is a named group; a ':' before anything else is only a delimiter.
            if (i + 1 < text.size() &&
                (is_ascii_identifier_start(static_cast<unsigned char>(text[i + 1])) ||
                 static_cast<unsigned char>(text[i + 1]) >= 0x80))
                return fail("named groups are not supported in URL patterns");
            // For example, in "/a:1" the ':' is followed by a digit, so it is kept here rather
            // than refused. Writing "\:" makes it a literal colon.
            tokens.push_back({TokenType::InvalidChar, i, one});
            break;
        case '(':
        case ')':
            return fail("regular expressions are not supported in URL patterns");
        case '{':
        case '}':
            return fail("groups are not supported in URL patterns");
        default:
            tokens.push_back({TokenType::Char, i, one});
        }
        i += length;
    }
    // The End token sits at offset text.size(), so the last component's text can be cut up to it.
    tokens.push_back({TokenType::End, text.size(), ""});
    return tokens;
}

// ---------------------------------------------------------------------------------------------
// URL pattern: the constructor-string parser

enum class Part { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, Count };
// Init runs until the first ':' is found. Authority is a look-ahead state that rewinds into
// Username or Hostname once it sees what follows. Done ends the loop.
enum class State {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
};

// For these schemes, a protocol without "//" still goes to the authority. They also make an empty
// pathname default to "/", and queries use the SpecialQuery encode set.
constexpr std::array<std::string_view, 6> special_schemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

// Init, Authority and Done collect no component text.
std::optional<Part> part_of(State state) {
    switch (state) {
    case State::Protocol:
        return Part::Protocol;
    case State::Username:
        return Part::Username;
    case State::Password:
        return Part::Password;
    case State::Hostname:
        return Part::Hostname;
    case State::Port:
        return Part::Port;
    case State::Pathname:
        return Part::Pathname;
    case State::Search:
        return Part::Search;
    case State::Hash:
        return Part::Hash;
    default:
        return std::nullopt;
    }
}

// The component texts of the pattern, each absent or the raw text between its delimiters.
using Parts = std::array<std::optional<std::string>, static_cast<std::size_t>(Part::Count)>;

// m_component_start is the first token of the component being read. Each pass adds m_increment to
// m_index. change_state and rewind set m_increment to 0, so the next pass starts exactly at the
// new component rather than one token later.
class ConstructorParser {
  public:
    ConstructorParser(std::string_view text, std::vector<Token> tokens)
        : m_text(text), m_tokens(std::move(tokens)) {}

    Result<Parts> parse();

  private:
    // An index past the end is clamped to the End token, so look-ahead such as
    // next_is_authority_slashes is safe near the end.
    const Token& token(std::size_t index) const {
        return m_tokens[std::min(index, m_tokens.size() - 1)];
    }
    // Modifier tokens are excluded. An unescaped '?' is always a Modifier, so it passes here only
    // when written as "\?".
    bool is_plain(std::size_t index, std::string_view value) const {
        const Token& t = token(index);
        return t.value == value && (t.type == TokenType::Char || t.type == TokenType::EscapedChar ||
                                    t.type == TokenType::InvalidChar);
    }
    bool is_search_prefix() const {
        if (is_plain(m_index, "?"))
            return true;
        if (token(m_index).value != "?" || token(m_index).type != TokenType::Modifier)
            return false;
        // After a wildcard, '?' would make it optional: a modifier, not the query's start.
        return m_index == 0 || token(m_index - 1).type != TokenType::Asterisk;
    }
    bool is_hash_prefix() const { return is_plain(m_index, "#"); }
    bool is_pathname_start() const { return is_plain(m_index, "/"); }
    bool is_identity_terminator() const { return is_plain(m_index, "@"); }
    bool is_colon() const { return is_plain(m_index, ":"); }
    // Looks at the two tokens after the current ':'.
    bool next_is_authority_slashes() const {
        return is_plain(m_index + 1, "/") && is_plain(m_index + 2, "/");
    }

    std::optional<std::string>& result(Part part) {
        return m_parts[static_cast<std::size_t>(part)];
    }
    // The text runs from the first token of the component up to, but not including, the current
    // token. For a delimiter that is the delimiter itself. Escapes stay raw, and split_component
    // tokenizes them again.
    std::string component_text() const {
        const std::size_t from = token(m_component_start).start;
        const std::size_t to = token(m_index).start;
        return std::string(m_text.substr(from, to - from));
    }
    // After a rewind, the same tokens are read again in the new state. This is how Init and
    // Authority hand over text they have already passed.
    void rewind() {
        m_index = m_component_start;
        m_increment = 0;
    }
    void rewind_and_set(State state) {
        rewind();
        m_state = state;
    }
    void change_state(State next, std::size_t skip);
    Result<> compute_special_scheme_flag();

    // This is a view of the caller's text, which must outlive parse().
    std::string_view m_text;
    std::vector<Token> m_tokens;
    Parts m_parts;
    State m_state = State::Init;
    std::size_t m_index = 0;
    std::size_t m_component_start = 0;
    std::size_t m_increment = 1;
    // Counts brackets so that colons between '[' and ']' do not end the hostname.
    int m_ipv6_depth = 0;
    bool m_special_scheme = false;
};

void ConstructorParser::change_state(State next, std::size_t skip) {
    const State s = m_state;
    if (auto part = part_of(s))
        result(*part) = component_text();
    // Leaving Init or entering Done fills nothing. Only a jump across the middle of the address
    // does.
    if (s != State::Init && next != State::Done) {
        const bool before_host = s == State::Protocol || s == State::Authority ||
                                 s == State::Username || s == State::Password;
        const bool before_path = before_host || s == State::Hostname || s == State::Port;
        if (before_host &&
            (next == State::Port || next == State::Pathname || next == State::Search ||
             next == State::Hash) &&
            !result(Part::Hostname))
            result(Part::Hostname) = "";
        if (before_path && (next == State::Search || next == State::Hash) &&
            !result(Part::Pathname))
            result(Part::Pathname) = m_special_scheme ? "/" : "";
        if ((before_path || s == State::Pathname) && next == State::Hash && !result(Part::Search))
            result(Part::Search) = "";
    }
    // skip steps over the delimiter: 1 for ':', '@', '?' or '#', 3 for "://", and 0 for '/', which
    // belongs to the pathname.
    m_state = next;
    m_index += skip;
    m_component_start = m_index;
    m_increment = 0;
}

Result<Parts> ConstructorParser::parse() {
    while (m_index < m_tokens.size()) {
        // Reset each pass, because a change_state on the previous pass left it at 0.
        m_increment = 1;
        if (token(m_index).type == TokenType::End) {
            // No ':' was ever found. The whole text is read again as a pathname, search or hash
            // without a scheme, and compile then refuses it.
            if (m_state == State::Init) {
                rewind();
                if (is_hash_prefix())
                    change_state(State::Hash, 1);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else
                    change_state(State::Pathname, 0);
                m_index += m_increment;
                continue;
            }
            if (m_state == State::Authority) {
                rewind_and_set(State::Hostname);
                m_index += m_increment;
                continue;
            }
            // Saves the last component, whatever state the parser was in.
            change_state(State::Done, 0);
            break;
        }
        switch (m_state) {
        case State::Init:
            // The first ':' ends the scheme. The text before it is read again in Protocol, which
            // acts on this same ':'.
            if (is_colon())
                rewind_and_set(State::Protocol);
            break;
        case State::Protocol:
            if (is_colon()) {
                // The flag must be known before choosing the next state, and later for the
                // pathname default. An invalid scheme fails here, at its first ':'.
                if (auto ok = compute_special_scheme_flag(); !ok)
                    return std::unexpected(ok.error());
                State next = State::Pathname;
                std::size_t skip = 1;
                if (next_is_authority_slashes()) {
                    next = State::Authority;
                    skip = 3;
                } else if (m_special_scheme) {
                    next = State::Authority;
                }
                change_state(next, skip);
            }
            break;
        case State::Authority:
            // An '@' anywhere before the host's end means the text so far is user information, so
            // it is read again as the username.
            if (is_identity_terminator())
                rewind_and_set(State::Username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set(State::Hostname);
            break;
        case State::Username:
            if (is_colon())
                change_state(State::Password, 1);
            else if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            if (is_plain(m_index, "["))
                ++m_ipv6_depth;
            else if (is_plain(m_index, "]"))
                --m_ipv6_depth;
            else if (is_colon() && m_ipv6_depth == 0)
                change_state(State::Port, 1);
            else if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        m_index += m_increment;
    }
    // A pattern that names a host and no port means the default port, not any port.
    if (result(Part::Hostname) && !result(Part::Port))
        result(Part::Port) = "";
    return m_parts;
}

// ---------------------------------------------------------------------------------------------
// URL pattern: components

// The literal pieces of one component text; escapes are taken literally, and only '*' is
// special. Delimiters that the constructor string left inside a component are refused.
Result<std::vector<std::string>> split_component(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens)
        return std::unexpected(tokens.error());
    // Starts with one empty piece, so a leading '*' yields an empty first piece that anchors
    // nothing.
    std::vector<std::string> pieces{""};
    for (const Token& t : *tokens) {
        switch (t.type) {
        case TokenType::Asterisk:
            pieces.emplace_back();
            break;
        case TokenType::Char:
        case TokenType::EscapedChar:
            pieces.back() += t.value;
            break;
        case TokenType::Modifier:
            return fail("modifiers ('?', '+') are not supported in URL patterns");
        case TokenType::InvalidChar:
            return fail("unexpected '" + t.value + "' in URL pattern component \"" +
                        std::string(text) + "\"");
        case TokenType::End:
            break;
        }
    }
    return pieces;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

enum class EncodeSet { Userinfo, Path, Query, SpecialQuery, Fragment };

// Control bytes, DEL and every byte from 0x80 up are always encoded. Each set adds its own ASCII
// delimiters.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    const std::string_view query = " \"#<>";
    const std::string_view fragment = " \"<>`";
    const std::string_view path = " \"#<>?`{}";
    const std::string_view userinfo = " \"#<>?`{}/:;=@[\\]^|";
    switch (set) {
    case EncodeSet::Userinfo:
        return userinfo.find(static_cast<char>(c)) != std::string_view::npos;
    case EncodeSet::Path:
        return path.find(static_cast<char>(c)) != std::string_view::npos;
    case EncodeSet::Query:
        return query.find(static_cast<char>(c)) != std::string_view::npos;
    case EncodeSet::SpecialQuery:
        // Special-scheme queries also encode the apostrophe.
        return c == '\'' || query.find(static_cast<char>(c)) != std::string_view::npos;
    case EncodeSet::Fragment:
        return fragment.find(static_cast<char>(c)) != std::string_view::npos;
    }
    return false;
}

// Literal text in the form the URL parser gives the same text, so they compare as bytes.
std::string percent_encode(std::string_view text, EncodeSet set) {
    // Works byte by byte with upper-case hex. For example, "a b" becomes "a%20b" and "é" becomes
    // "%C3%A9". '%' itself is left as it is, so "%20" written in a pattern stays the same.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// Whether the protocol component can match a special scheme ("http", or "*").
bool may_be_special(const std::vector<std::string>& pieces) {
    UrlPattern::Component component{pieces};
    return std::any_of(special_schemes.begin(), special_schemes.end(),
                       [&](std::string_view scheme) { return component.matches(scheme); });
}

// Each piece is lower-cased, so "HTTPS" becomes "https". Only a scheme without wildcards must
// start with a letter, because a piece next to a '*' may be the middle of a scheme.
Result<std::vector<std::string>> canonical_protocol(std::vector<std::string> pieces) {
    for (std::string& piece : pieces) {
        piece = lower_ascii(std::move(piece));
        if (piece.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos)
            return fail("invalid scheme in URL pattern: " + piece);
    }
    if (pieces.size() == 1 && (pieces[0].empty() || pieces[0][0] < 'a' || pieces[0][0] > 'z'))
        return fail("invalid scheme in URL pattern: " + pieces[0]);
    return pieces;
}

// An empty literal, as filled in for "file:/x", stays empty.
Result<std::vector<std::string>> canonical_hostname(std::vector<std::string> pieces) {
    if (pieces.size() == 1) {
        if (pieces[0].empty())
            return pieces;
        // A literal host is read by the URL parser, so "LOCALHOST" or "0x7f.1" compare the way
        // a page's address is written.
        auto parsed = url::parse("http://" + pieces[0] + "/");
        // The literal is refused if the parser sees more than a host in it, such as a port or user
        // information, or if the path is not "/".
        if (!parsed || parsed->port_number() || !parsed->username().empty() ||
            parsed->pathname() != "/")
            return fail("invalid host in URL pattern: " + pieces[0]);
        pieces[0] = parsed->hostname();
        return pieces;
    }
    // Hosts with wildcards are only lower-cased and screened for delimiters. They are not put
    // through the URL parser.
    for (std::string& piece : pieces) {
        piece = lower_ascii(std::move(piece));
        if (piece.find_first_of(" #%/:<>?@[\\]^|") != std::string::npos)
            return fail("invalid host in URL pattern: " + piece);
    }
    return pieces;
}

Result<std::vector<std::string>> canonical_port(std::vector<std::string> pieces,
                                                const std::vector<std::string>& protocol) {
    for (const std::string& piece : pieces)
        if (piece.find_first_not_of("0123456789") != std::string::npos)
            return fail("invalid port in URL pattern: " + piece);
    // Only a literal port is normalized. Wildcard pieces stay as digit strings.
    if (pieces.size() == 1 && !pieces[0].empty()) {
        unsigned long value = 0;
        for (char c : pieces[0]) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
            // Checked at each digit, so a very long digit string fails before value can overflow.
            if (value > 65535)
                return fail("invalid port in URL pattern: " + pieces[0]);
        }
        // Leading zeros are dropped, so "0080" becomes "80".
        pieces[0] = std::to_string(value);
        // The URL parser drops a scheme's default port, so the pattern must too.
        if (protocol.size() == 1 && url::default_port(protocol[0]) == value)
            pieces[0].clear();
    }
    return pieces;
}

// An absent component is left as Component's default value. Without an encode function, the pieces
// stay as split.
Result<UrlPattern::Component>
make_component(std::optional<std::string> text,
               std::vector<std::string> (*encode)(std::vector<std::string>)) {
    if (!text)
        return UrlPattern::Component{};
    auto pieces = split_component(*text);
    if (!pieces)
        return std::unexpected(pieces.error());
    return UrlPattern::Component{encode ? encode(*std::move(pieces)) : *std::move(pieces)};
}

// Each literal piece is encoded on its own, and the wildcards between them are untouched.
std::vector<std::string> encode_each(std::vector<std::string> pieces, EncodeSet set) {
    for (std::string& piece : pieces)
        piece = percent_encode(piece, set);
    return pieces;
}

// Canonicalizes the scheme the same way compile does, so the special flag agrees with the protocol
// that is finally compiled.
Result<> ConstructorParser::compute_special_scheme_flag() {
    auto pieces = split_component(component_text());
    if (!pieces)
        return std::unexpected(pieces.error());
    auto protocol = canonical_protocol(*std::move(pieces));
    if (!protocol)
        return std::unexpected(protocol.error());
    m_special_scheme = may_be_special(*protocol);
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// URL pattern: compile and match

bool UrlPattern::Component::matches(std::string_view value) const {
    // Without a wildcard the whole value must be equal.
    if (pieces.size() == 1)
        return value == pieces[0];
    // Wildcards only: the first piece anchors the start, the last the end, and the ones in
    // between may be found leftmost without losing a match.
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    // The size check keeps the prefix and suffix from overlapping. For example, ["ab", "ba"] does
    // not match "aba", even though that text starts with "ab" and ends with "ba".
    if (value.size() < first.size() + last.size() || !value.starts_with(first) ||
        !value.ends_with(last))
        return false;
    std::string_view middle = value.substr(first.size(), value.size() - first.size() - last.size());
    // Example: ["/a/", "/b/", "/c"] against "/a/x/b/y/c" leaves the middle "x/b/y". "/b/" is found
    // at offset 1, and nothing is left to place.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t at = middle.find(pieces[i]);
        if (at == std::string_view::npos)
            return false;
        middle.remove_prefix(at + pieces[i].size());
    }
    return true;
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens)
        return std::unexpected(tokens.error());
    auto parts = ConstructorParser(text, *std::move(tokens)).parse();
    if (!parts)
        return std::unexpected(parts.error());
    auto part = [&](Part p) -> std::optional<std::string>& {
        return (*parts)[static_cast<std::size_t>(p)];
    };
    if (!part(Part::Protocol))
        return fail("a URL pattern needs a scheme: " + std::string(text));

    // A pattern for a site covers all of its pages: no path, "/" or an empty query or
    // fragment would otherwise pin the page to exactly that.
    if (!part(Part::Pathname) || part(Part::Pathname)->empty() || *part(Part::Pathname) == "/")
        part(Part::Pathname) = "*";
    // An empty query left by the change_state default becomes a wildcard here too.
    if (!part(Part::Search) || part(Part::Search)->empty())
        part(Part::Search) = "*";
    if (!part(Part::Hash) || part(Part::Hash)->empty())
        part(Part::Hash) = "*";

    UrlPattern pattern;
    pattern.m_text = std::string(text);

    auto protocol_pieces = split_component(*part(Part::Protocol));
    if (!protocol_pieces)
        return std::unexpected(protocol_pieces.error());
    auto protocol = canonical_protocol(*std::move(protocol_pieces));
    if (!protocol)
        return std::unexpected(protocol.error());
    pattern.m_protocol = Component{*protocol};
    // The special flag only chooses the query encode set below.
    const bool special = may_be_special(*protocol);

    auto userinfo = [](std::vector<std::string> p) {
        return encode_each(std::move(p), EncodeSet::Userinfo);
    };
    auto path = [](std::vector<std::string> p) {
        return encode_each(std::move(p), EncodeSet::Path);
    };
    auto query = [](std::vector<std::string> p) {
        return encode_each(std::move(p), EncodeSet::Query);
    };
    auto special_query = [](std::vector<std::string> p) {
        return encode_each(std::move(p), EncodeSet::SpecialQuery);
    };
    auto fragment = [](std::vector<std::string> p) {
        return encode_each(std::move(p), EncodeSet::Fragment);
    };

    // The lambdas capture nothing, so they convert to plain function pointers. The unary '+' gives
    // both branches of the conditional the same pointer type.
    struct Step {
        Component* target;
        Part part;
        std::vector<std::string> (*encode)(std::vector<std::string>);
    };
    const Step steps[] = {
        {&pattern.m_username, Part::Username, userinfo},
        {&pattern.m_password, Part::Password, userinfo},
        {&pattern.m_pathname, Part::Pathname, path},
        {&pattern.m_search, Part::Search, special ? +special_query : +query},
        {&pattern.m_hash, Part::Hash, fragment},
    };
    for (const Step& step : steps) {
        auto component = make_component(part(step.part), step.encode);
        if (!component)
            return std::unexpected(component.error());
        *step.target = *std::move(component);
    }

    // Stays unset when the pattern has no authority, as with "mailto:x".
    if (part(Part::Hostname)) {
        auto pieces = split_component(*part(Part::Hostname));
        if (!pieces)
            return std::unexpected(pieces.error());
        auto host = canonical_hostname(*std::move(pieces));
        if (!host)
            return std::unexpected(host.error());
        pattern.m_hostname = Component{*host};
    }
    // Comes after the protocol, because the canonical port depends on the canonical scheme.
    if (part(Part::Port)) {
        auto pieces = split_component(*part(Part::Port));
        if (!pieces)
            return std::unexpected(pieces.error());
        auto port = canonical_port(*std::move(pieces), *protocol);
        if (!port)
            return std::unexpected(port.error());
        pattern.m_port = Component{*port};
    }
    return pattern;
}

bool UrlPattern::matches(const url::Url& address) const {
    // Kept as owned strings, because the views below must outlive the call that returns them.
    const std::string search = address.search();
    const std::string hash = address.hash();
    // Every component must match. A non-empty search or hash loses its first character, the
    // delimiter that pattern components never include.
    return m_protocol.matches(address.scheme()) && m_username.matches(address.username()) &&
           m_password.matches(address.password()) && m_hostname.matches(address.hostname()) &&
           m_port.matches(address.port()) && m_pathname.matches(address.pathname()) &&
           m_search.matches(std::string_view(search).substr(search.empty() ? 0 : 1)) &&
           m_hash.matches(std::string_view(hash).substr(hash.empty() ? 0 : 1));
}

// ---------------------------------------------------------------------------------------------
// Access check

namespace {

bool page_source_matches(const PageSource& source, const AccessRequest& request) {
    // Own pages match only OwnPages sources. A remote rule needs a known page address, so a
    // request without one never matches it.
    if (std::holds_alternative<OwnPages>(source))
        return request.own_page;
    return !request.own_page && request.page &&
           std::get<RemotePages>(source).pattern.matches(*request.page);
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(), [&](const Glob& g) { return g.matches(label); });
}

// The page source must match, and then either a webview label or a window label is enough.
bool rule_matches(const CallerRule& rule, const AccessRequest& request) {
    return page_source_matches(rule.page_source, request) &&
           (any_matches(rule.webview_labels, request.webview_label) ||
            any_matches(rule.window_labels, request.window_label));
}

// Used only in the text of refusal errors.
std::string caller_text(const AccessRequest& request) {
    return "window \"" + std::string(request.window_label) + "\", webview \"" +
           std::string(request.webview_label) + "\", URL " +
           (request.page ? request.page->href() : std::string("(unknown)"));
}

} // namespace

Result<std::vector<const CallerRule*>> check_access(const AccessTable& table,
                                                    const AccessRequest& request) {
    // Built-in commands and calls from remote pages are always checked. A non-built-in command
    // from the app's own page is checked only when check_own_commands is set. Otherwise the result
    // is an empty list that counts as allowed.
    const bool subject = request.key.starts_with(builtin_command_prefix) || !request.own_page ||
                         table.check_own_commands;
    if (!subject)
        return std::vector<const CallerRule*>{};

    // A denial holds for the pages it names, whatever the window.
    if (const auto denied = table.denied_commands.find(request.key);
        denied != table.denied_commands.end())
        for (const CallerRule& rule : denied->second)
            if (page_source_matches(rule.page_source, request))
                return fail("command " + std::string(request.key) + " denied on " +
                            caller_text(request));

    // Denials are checked first, so a denial wins over any allow. Unlike an allow, a denial
    // ignores the labels.
    const auto allowed = table.allowed_commands.find(request.key);
    // Every matching rule is returned, not just the first. The pointers point into the table and
    // stay valid only while the table is unchanged.
    std::vector<const CallerRule*> matched;
    if (allowed != table.allowed_commands.end())
        for (const CallerRule& rule : allowed->second)
            if (rule_matches(rule, request))
                matched.push_back(&rule);
    if (matched.empty())
        return fail("command " + std::string(request.key) + " not allowed on " +
                    caller_text(request));
    return matched;
}

} // namespace ws
