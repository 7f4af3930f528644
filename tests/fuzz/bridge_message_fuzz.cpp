// The page bridge's message reader against the JSON library's own reading: a message without
// the call key is refused with the key text; with the key, a body that is a JSON object with a
// string "cmd" and that nests no deeper than the bound is passed on with exactly its command
// and arguments; anything else is refused, a body too deep with a refusal that says so, and
// nothing on the way overflows the stack, however deep the input nests.
//
// Input: one byte choosing how deep the rest is wrapped as an argument (not at all, around the
// bound, or far past it), then the body text.
#include "windowshell/src/bridge_protocol.h"

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "tests/common/json_depth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t bound = ws::detail::max_argument_depth;

using tarnwick::test_support::json_depth;

// Deepest nesting of arrays and objects in valid JSON text, by its brackets outside strings:
// counted on the text, since a duplicate key can drop a deep value from the parsed one. The
// library ends the text at a NUL byte, so this does too.
std::size_t text_depth(std::string_view json) {
    json = json.substr(0, json.find('\0'));
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The rest as the argument "v", inside that many arrays: 0 leaves the rest as the whole body.
std::string body_of(std::uint8_t choice, std::string_view rest) {
    static constexpr std::size_t wraps[] = {0, 1, bound - 2, bound - 1, bound, bound + 1, 5000};
    const std::size_t depth = wraps[choice % std::size(wraps)];
    if (depth == 0)
        return std::string(rest);
    return R"({"cmd":"tw_window_state","args":{"v":)" + std::string(depth, '[') + std::string(rest) +
           std::string(depth, ']') + "}}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string key(64, 'k');
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string body = body_of(data[0], rest);

    if (!body.starts_with(key)) {
        const auto without_key = ws::detail::parse_bridge_message(body, key);
        fuzz::require(!without_key && without_key.error() == ws::detail::bad_key_text,
                      "a message without the call key is refused with the key text");
    }

    const auto call = ws::detail::parse_bridge_message(key + body, key);
    // The library's DOM parser keeps its own stack, as does json_depth: safe at any depth.
    const auto expected = nlohmann::json::parse(body, nullptr, false);
    if (expected.is_discarded()) {
        fuzz::require(!call && call.error() == "malformed command call", "text that is not JSON is malformed");
        return 0;
    }
    if (text_depth(body) > bound + 1) {
        fuzz::require(!call, "a body nested past the bound is refused");
        const bool argument_error = call.error().starts_with("invalid args `") &&
                                    call.error().ends_with("the arguments are nested deeper than " +
                                                           std::to_string(bound) + " levels");
        fuzz::require(argument_error || call.error() == "malformed command call: nested too deep",
                      "the refusal of a deep body says why");
        fuzz::require(!argument_error || (expected.is_object() && expected.contains("args")),
                      "an argument error only for deep arguments");
        return 0;
    }
    const auto command = expected.is_object() ? expected.find("cmd") : expected.end();
    if (!expected.is_object() || command == expected.end() || !command->is_string()) {
        fuzz::require(!call && call.error().starts_with("malformed command call"),
                      "a body without a command name is malformed");
        return 0;
    }
    fuzz::require(call.has_value(), "a body within the bound with a command name is passed on");
    fuzz::require(call->command == command->get<std::string>(), "the command name is the body's");
    const auto args = expected.find("args");
    fuzz::require(call->args == (args == expected.end() ? nlohmann::json::object() : *args),
                  "the arguments are the body's");
    fuzz::require(json_depth(call->args) <= bound, "passed-on arguments nest no deeper than the bound");
    // What the handlers do with arguments: copy and write them.
    const nlohmann::json copy = call->args;
    fuzz::require(nlohmann::json::parse(copy.dump()) == call->args, "passed-on arguments copy and write");
    return 0;
}
