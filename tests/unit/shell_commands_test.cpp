#include "shell/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tarnwick::PageCommand;
using tarnwick::WindowAction;

TEST(PageCommandName, MatchesTheFourNamesExactly) {
    struct Case {
        std::string name;
        std::optional<PageCommand> command;
    };
    const Case cases[] = {
        {"tw_window", PageCommand::Window},
        {"tw_window_state", PageCommand::WindowState},
        {"tw_window_fullscreen", PageCommand::WindowFullscreen},
        {"tw_take_drop_paths", PageCommand::TakeDropPaths},
        // No case folding, no trimming, no prefixes.
        {"TW_WINDOW", std::nullopt},
        {"tw_Window", std::nullopt},
        {"tw_window_State", std::nullopt},
        {"tw_window ", std::nullopt},
        {" tw_window", std::nullopt},
        {"tw_take_drop_paths ", std::nullopt},
        {"tw_windo", std::nullopt},
        {"tw_window_", std::nullopt},
        {"tw_window_statE", std::nullopt},
        {"tw_window_fullscreem", std::nullopt},
        {"tw_take_drop_path", std::nullopt},
        // Same lengths as the real names, other bytes.
        {"xx_window", std::nullopt},
        {"tw_window_xxxxx", std::nullopt},
        {"tw_take_drop_pathz", std::nullopt},
        {"", std::nullopt},
        {"plugin:window|minimize", std::nullopt},
        {std::string("tw_window\0", 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarnwick::match_page_command(c.name), c.command);
    }
}

TEST(WindowActionName, SelectsTheFiveActionsCaseSensitively) {
    struct Case {
        std::string action;
        std::optional<WindowAction> selected;
    };
    const Case cases[] = {
        {"minimize", WindowAction::Minimize},
        {"toggle-max", WindowAction::ToggleMax},
        {"start-drag", WindowAction::StartDrag},
        {"close", WindowAction::Close},
        {"background", WindowAction::Background},
        {"Close", std::nullopt},
        {"maximize", std::nullopt},
        {"", std::nullopt},
        {"minimize ", std::nullopt},
        {"toggle_max", std::nullopt},
        {"MINIMIZE", std::nullopt},
        {"minimise", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(tarnwick::match_window_action(c.action), c.selected);
    }
}

TEST(WindowActionName, UnknownActionTextCarriesTheActionVerbatim) {
    EXPECT_EQ(tarnwick::unknown_action_text("Close"), "未知窗口动作：Close");
    EXPECT_EQ(tarnwick::unknown_action_text("maximize"), "未知窗口动作：maximize");
    EXPECT_EQ(tarnwick::unknown_action_text(""), "未知窗口动作：");
    EXPECT_EQ(tarnwick::unknown_action_text("a \"b\"\n"), "未知窗口动作：a \"b\"\n");
}

TEST(BackgroundValue, OnlyAJsonStringGivesAColourText) {
    using nlohmann::json;
    struct Case {
        const char* name;
        std::optional<json> value;
        std::string text;
    };
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"null", json(nullptr), ""},
        {"number", json(0x1E90FF), ""},
        {"boolean", json(true), ""},
        {"array", json::array({"#1E90ff"}), ""},
        {"object", json::object({{"value", "#1E90ff"}}), ""},
        {"string", json("#1E90ff"), "#1E90ff"},
        {"empty string", json(""), ""},
        {"untrimmed string", json(" #1E90ff"), " #1E90ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarnwick::background_colour_text(c.value), c.text);
    }
}

TEST(Answers, BooleansAreJsonLiterals) {
    EXPECT_EQ(tarnwick::json_bool(true), "true");
    EXPECT_EQ(tarnwick::json_bool(false), "false");
    EXPECT_TRUE(nlohmann::json::parse(tarnwick::json_bool(false)).is_boolean());
}

TEST(Answers, ErrorTextIsTheShellsTextUnchanged) {
    EXPECT_TRUE(tarnwick::to_error_text(ws::Result<>{}).has_value());
    auto failed = tarnwick::to_error_text(ws::fail("the window \"main\" is gone: 窗口"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "the window \"main\" is gone: 窗口");
}

} // namespace
