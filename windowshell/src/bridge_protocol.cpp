/*
 * Turns a message posted by a page into a command call, and builds the texts sent back to pages.
 * parse_bridge_message first checks the call key in constant time. It then runs DepthProbe over
 * the rest as a streaming pass, so that arguments nested too deep are refused before any JSON
 * value is built. Only after that does it parse the text a second time into a BridgeCall. The
 * reply, string-literal and dispatch-script helpers produce text that the bridge script decodes or
 * that a page evaluates, with js_string_literal keeping any text inside one quoted literal.
 */
#include "bridge_protocol.h"

#include "invoke_core.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace ws::detail {

namespace {

// Compares without an early exit, so the time taken says nothing about the key.
bool same_key(std::string_view given, std::string_view expected) {
    // A length mismatch returns at once, so the time taken can reveal the key's length but not its
    // bytes.
    if (given.size() != expected.size())
        return false;
    // Every differing bit stays set in the accumulator; for example 'a' ^ 'b' is 3, so one
    // differing byte anywhere leaves difference nonzero.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads a message without building anything from it, to learn how deep it nests and, for the
// refusal, which command and argument that is. The library's parser keeps its own stack
// instead of recursing, so no depth can exhaust the thread's stack here.
class DepthProbe final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool too_deep() const { return m_too_deep; }
    // The command name, when the message has one.
    const std::optional<std::string>& command() const { return m_command; }
    // Where the first level past the bound lies: true inside "args", with the argument's key
    // ("args" when the arguments are not an object).
    bool too_deep_in_arguments() const { return m_too_deep_in_arguments; }
    const std::string& too_deep_argument() const { return m_too_deep_argument; }

    // Scalars and binary values change neither depth nor names, so these callbacks only let the
    // parse go on.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Only a string directly under the message's "cmd" key becomes the command; a string deeper
    // inside a "cmd" value is ignored because m_depth is then above 1.
    bool string(string_t& value) override {
        if (m_depth == 1 && m_member == "cmd")
            m_command = value;
        return true;
    }
    // Keys at depth 1 name the message member; keys at depth 2 under "args" name the argument
    // being read, which the refusal text reports.
    bool key(string_t& key) override {
        if (m_depth == 1)
            m_member = key;
        else if (m_depth == 2 && m_member == "args")
            m_argument = key;
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Returning false stops sax_parse, which then reports failure, so malformed text is refused
    // before the depth is judged.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open() {
        ++m_depth;
        // Entering depth 2 resets the argument name, so an array of arguments, or an object before
        // its first key, is reported as "args".
        if (m_depth == 2)
            m_argument = "args";
        // The message object is one level above the arguments.
        if (m_depth > max_argument_depth + 1 && !m_too_deep) {
            // Only the first open past the bound is recorded. The message object is depth 1 and
            // the arguments object depth 2 (argument level 1), so argument level 257 reaches depth
            // 258, which is above 257 and refused.
            m_too_deep = true;
            // m_member still names the top-level key whose value holds this level, so deep nesting
            // under any other member gets the generic refusal.
            m_too_deep_in_arguments = m_member == "args";
            m_too_deep_argument = m_argument;
        }
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    std::string m_member;   // the message's key being read
    std::string m_argument; // the arguments' key being read
    std::optional<std::string> m_command;
    bool m_too_deep = false;
    bool m_too_deep_in_arguments = false;
    std::string m_too_deep_argument;
};

} // namespace

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view message,
                                                            std::string_view call_key) {
    // An empty expected key would let every message through, so it is refused. A message shorter
    // than the key cannot carry it, and nothing after the key is read when it does not match.
    if (call_key.empty() || message.size() < call_key.size() ||
        !same_key(message.substr(0, call_key.size()), call_key))
        return std::unexpected(std::string(bad_key_text));
    const std::string_view text = message.substr(call_key.size());
    DepthProbe probe;
    // open always returns true, so the probe reads the whole text even after too_deep is set; a
    // "cmd" that follows "args" in the text is therefore still known below.
    if (!nlohmann::json::sax_parse(text, &probe))
        return std::unexpected(std::string("malformed command call"));
    if (probe.too_deep()) {
        // Depth found outside the arguments, or with no command name to cite, gets the generic
        // refusal; otherwise the error names the command and the argument key.
        if (!probe.too_deep_in_arguments() || !probe.command())
            return std::unexpected(std::string("malformed command call: nested too deep"));
        return std::unexpected(argument_error_text(*probe.command(), probe.too_deep_argument(),
                                                   "the arguments are nested deeper than " +
                                                       std::to_string(max_argument_depth) + " levels"));
    }
    // This building parse runs only on text known to nest within the bound; with exceptions off it
    // yields a discarded value instead of throwing.
    const auto body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::unexpected(std::string("malformed command call"));
    const auto command = body.find("cmd");
    if (command == body.end() || !command->is_string())
        return std::unexpected(std::string("malformed command call: no command name"));
    BridgeCall call;
    call.command = command->get<std::string>();
    const auto args = body.find("args");
    // A missing "args" becomes an empty object; any other JSON value, even an array or null, is
    // passed on as sent.
    call.args = args == body.end() ? nlohmann::json::object() : *args;
    return call;
}

// For example reply_ok("[1,2]") gives "1[1,2]"; the bridge script checks the first character and
// parses the rest.
std::string reply_ok(std::string_view json_value) {
    std::string reply = "1";
    reply += json_value;
    return reply;
}

// reply_error("no") gives "0no"; the text needs no escaping because the script takes everything
// after the first character as it is.
std::string reply_error(std::string_view text) {
    std::string reply = "0";
    reply += text;
    return reply;
}

std::string js_string_literal(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    // Bytes are handled one at a time; bytes from 0x80 upward pass unchanged, so UTF-8 text keeps
    // its form apart from the two separators below.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break; // never closes a surrounding script element
        default:
            if (c < 0x20 || c == 0x7f) {
                std::array<char, 8> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\u%04x", c);
                out += escaped.data();
            } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
                // U+2028 and U+2029 end a line in older script grammars.
                out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                // Skips the two continuation bytes already covered by the escape just written.
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string event_dispatch_script(std::string_view event, std::string_view json_payload,
                                  const std::vector<std::uint64_t>& listener_ids) {
    // Listener ids are written as a JSON array of decimal numbers, for example {3, 7} gives [3,7].
    // The call is guarded, so a page without the bridge's dispatch function ignores it.
    std::string ids = "[";
    for (std::size_t i = 0; i < listener_ids.size(); ++i) {
        if (i)
            ids += ',';
        ids += std::to_string(listener_ids[i]);
    }
    ids += ']';
    return "window.__tarnwick_dispatch&&window.__tarnwick_dispatch(" + js_string_literal(event) + "," +
           js_string_literal(json_payload) + "," + ids + ");";
}

std::string_view mime_type_for_path(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
    }};
    // Suffixes are compared case-sensitively in table order and the first match wins, so "A.PNG"
    // falls through to the default type.
    for (const auto& [suffix, type] : types)
        if (ends_with(path, suffix))
            return type;
    return "application/octet-stream";
}

bool valid_event_name(std::string_view name) {
    // The 128 bound counts bytes; for example "app:ready" passes, while "app ready" fails on the
    // space.
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace ws::detail
