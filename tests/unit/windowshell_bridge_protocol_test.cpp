// The page bridge's wire format: the call key is checked before the message is read, replies
// and scripts are built so that no text can break out of its string.
#include "windowshell/src/bridge_protocol.h"
#include "windowshell/src/invoke_core.h"

#include "tests/common/json_depth.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace {

using ws::detail::bad_key_text;
using ws::detail::parse_bridge_message;

const std::string key(64, 'k');

TEST(BridgeMessage, CallKeyIsRequiredBeforeAnythingElse) {
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"empty", ""},
        {"no key", R"({"cmd":"tw_window","args":{}})"},
        {"wrong key", std::string(64, 'x') + R"({"cmd":"tw_window","args":{}})"},
        {"short key", std::string(63, 'k') + R"({"cmd":"tw_window"})"},
        {"key differs in the last byte", std::string(63, 'k') + "K" + R"({"cmd":"tw_window"})"},
        // A wrong key with a body that would not parse still gets the key text.
        {"wrong key, bad body", std::string(64, 'x') + "not json"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bridge_message(c.message, key);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error(), bad_key_text) << c.name;
    }
    // No key configured admits nothing.
    EXPECT_FALSE(parse_bridge_message(R"({"cmd":"x"})", ""));
}

TEST(BridgeMessage, BodyWithTheRightKey) {
    auto call = parse_bridge_message(key + R"({"cmd":"core:event|listen","args":{"event":"tw:x","handler":3}})", key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "core:event|listen");
    EXPECT_EQ(call->args["handler"], 3);

    auto no_args = parse_bridge_message(key + R"({"cmd":"tw_window_state"})", key);
    ASSERT_TRUE(no_args);
    EXPECT_TRUE(no_args->args.is_object());
    EXPECT_TRUE(no_args->args.empty());

    // Arguments that are not an object are passed on; the argument readers reject them.
    auto array_args = parse_bridge_message(key + R"({"cmd":"tw_window","args":[1]})", key);
    ASSERT_TRUE(array_args);
    EXPECT_TRUE(array_args->args.is_array());

    for (const char* body : {"", "{", "[]", R"({"args":{}})", R"({"cmd":7})", "null"}) {
        auto bad = parse_bridge_message(key + body, key);
        ASSERT_FALSE(bad) << body;
        EXPECT_NE(bad.error(), bad_key_text) << body;
    }
}

std::string nested_array(std::size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string nested_object(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"o":)";
    return text + "1" + std::string(depth, '}');
}

using tarnwick::test_support::json_depth;

TEST(BridgeMessage, ArgumentsUpToTheBoundArePassedOnWhole) {
    const std::size_t bound = ws::detail::max_argument_depth;
    const struct {
        const char* name;
        std::string args;
    } cases[] = {
        // The arguments object is a level of its own.
        {"array under a key", R"({"deep":)" + nested_array(bound - 1) + "}"},
        {"arguments that are an array", nested_array(bound)},
        {"objects count like arrays", nested_object(bound)},
        // Brackets inside strings are text, escaped quotes included.
        {"brackets in a string", R"({"s":")" + std::string(20000, '[') + R"("})"},
        {"brackets after an escaped quote", R"({"s":"\")" + std::string(20000, '{') + R"(\\"})"},
        {"brackets in a key", R"({")" + std::string(20000, '[') + R"(":1})"},
    };
    for (const auto& c : cases) {
        auto call = parse_bridge_message(key + R"({"cmd":"tw_window_state","args":)" + c.args + "}", key);
        ASSERT_TRUE(call) << c.name << ": " << call.error();
        EXPECT_EQ(call->command, "tw_window_state") << c.name;
        EXPECT_EQ(call->args, nlohmann::json::parse(c.args)) << c.name;
        EXPECT_LE(json_depth(call->args), bound) << c.name;
    }
}

TEST(BridgeMessage, ArgumentsPastTheBoundAreRefusedBeforeAnythingWalksThem) {
    using ws::detail::argument_error_text;
    const std::size_t bound = ws::detail::max_argument_depth;
    const std::string why = "the arguments are nested deeper than " + std::to_string(bound) + " levels";
    const struct {
        const char* name;
        std::string body;
        std::string error;
    } cases[] = {
        {"one level past", R"({"cmd":"tw_window_state","args":{"deep":)" + nested_array(bound) + "}}",
         argument_error_text("tw_window_state", "deep", why)},
        {"arguments that are an array", R"({"cmd":"tw_window","args":)" + nested_array(bound + 1) + "}",
         argument_error_text("tw_window", "args", why)},
        {"the deep argument is named, not the first", R"({"cmd":"core:event|emit","args":{"event":"tw:x","payload":)" +
                                                          nested_array(bound) + "}}",
         argument_error_text("core:event|emit", "payload", why)},
        // A name that the access table would refuse is refused here already, for its depth.
        {"command name after the arguments", R"({"args":{"deep":)" + nested_array(20000) + R"(},"cmd":"core:window|minimize"})",
         argument_error_text("core:window|minimize", "deep", why)},
        // Far past any stack: nothing on the way recurses.
        {"far past any stack", R"({"cmd":"tw_window_state","args":{"deep":)" + nested_array(200'000) + "}}",
         argument_error_text("tw_window_state", "deep", why)},
        {"deep and unbalanced", R"({"cmd":"tw_window_state","args":{"deep":)" + std::string(200'000, '['),
         "malformed command call"},
        {"objects one level past", R"({"cmd":"tw_window_state","args":)" + nested_object(bound + 1) + "}",
         argument_error_text("tw_window_state", "o", why)},
        {"deep outside the arguments", R"({"cmd":"tw_window_state","other":)" + nested_array(bound + 1) + "}",
         "malformed command call: nested too deep"},
        {"deep without a command name", R"({"args":{"deep":)" + nested_array(bound) + "}}",
         "malformed command call: nested too deep"},
        {"a deep array for a message", nested_array(200'000), "malformed command call: nested too deep"},
    };
    for (const auto& c : cases) {
        auto call = parse_bridge_message(key + c.body, key);
        ASSERT_FALSE(call) << c.name;
        EXPECT_EQ(call.error(), c.error) << c.name;
    }
}

TEST(BridgeScripts, StringLiteralsCannotEscape) {
    using ws::detail::js_string_literal;
    EXPECT_EQ(js_string_literal("plain"), "\"plain\"");
    EXPECT_EQ(js_string_literal("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(js_string_literal("</script>"), R"("\u003c/script>")");
    EXPECT_EQ(js_string_literal("line\nbreak\r\t"), R"("line\nbreak\r\t")");
    EXPECT_EQ(js_string_literal(std::string("nul\0x", 5)), R"("nul\u0000x")");
    EXPECT_EQ(js_string_literal("\u2028\u2029"), R"("\u2028\u2029")");
    EXPECT_EQ(js_string_literal("é中"), "\"é中\"");
}

TEST(BridgeScripts, EventDispatchCarriesNameIdsAndPayloadAsText) {
    const auto script = ws::detail::event_dispatch_script("tw:native-drop", R"([{"path":"a\"b"}])", {3, 12});
    EXPECT_EQ(script, R"(window.__tarnwick_dispatch&&window.__tarnwick_dispatch("tw:native-drop","[{\"path\":\"a\\\"b\"}]",[3,12]);)");
}

TEST(BridgeScripts, KeyIsBuiltIntoTheBridgeOnce) {
    const auto script = ws::detail::bridge_script("0123abcd");
    EXPECT_NE(script.find("const key = \"0123abcd\";"), std::string::npos);
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
    EXPECT_NE(script.find("data-tarnwick-drag-region"), std::string::npos);
}

TEST(EventNames, OnlySimpleNames) {
    using ws::detail::valid_event_name;
    for (const char* ok : {"tw:native-drop", "tw:blocked-navigation", "a", "x/y_z", "A9"})
        EXPECT_TRUE(valid_event_name(ok)) << ok;
    for (const char* bad : {"", "a b", "a\"b", "a'b", "a\nb", "é", "a;b", "a)b"})
        EXPECT_FALSE(valid_event_name(bad)) << bad;
    EXPECT_TRUE(valid_event_name(std::string(128, 'a')));
    EXPECT_FALSE(valid_event_name(std::string(129, 'a')));
}

TEST(OwnPages, MimeTypeByExtension) {
    using ws::detail::mime_type_for_path;
    EXPECT_EQ(mime_type_for_path("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for_path("/assets/app.js"), "text/javascript");
    EXPECT_EQ(mime_type_for_path("/style.css"), "text/css");
    EXPECT_EQ(mime_type_for_path("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type_for_path("/data.json"), "application/json");
    EXPECT_EQ(mime_type_for_path("/blob"), "application/octet-stream");
    EXPECT_EQ(mime_type_for_path("/html"), "application/octet-stream");
}

} // namespace
