// The program's access table: its shape, and what it admits over window x page x command.
#include "context/access_table.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace {

const ws::AccessTable& program_table() {
    static const ws::AccessTable table = tarnwick::build_access_table();
    return table;
}

TEST(RemotePagePatterns, CoverExactlyTheBackEndPorts) {
    const std::vector<std::string_view> expected{
        "http://127.0.0.1:3199",    "http://127.0.0.1:3199/**", "http://127.0.0.1:3200",
        "http://127.0.0.1:3200/**", "http://127.0.0.1:3201",    "http://127.0.0.1:3201/**",
        "http://127.0.0.1:3202",    "http://127.0.0.1:3202/**", "http://127.0.0.1:3203",
        "http://127.0.0.1:3203/**", "http://127.0.0.1:3204",    "http://127.0.0.1:3204/**",
        "http://127.0.0.1:3205",    "http://127.0.0.1:3205/**", "http://127.0.0.1:3206",
        "http://127.0.0.1:3206/**", "http://127.0.0.1:3207",    "http://127.0.0.1:3207/**",
        "http://127.0.0.1:3208",    "http://127.0.0.1:3208/**"};
    std::vector<std::string_view> actual;
    for (const auto& text : tarnwick::REMOTE_PAGE_PATTERNS)
        actual.push_back(text.view());
    EXPECT_EQ(actual, expected);
}

TEST(ProgramAccessTable, GrantsTheDefaultSetAndThePageCommands) {
    const ws::AccessTable& table = program_table();
    std::set<std::string> keys;
    for (const auto& [key, rules] : table.allowed_commands)
        keys.insert(key);
    const std::set<std::string> expected{"core:event|listen",
                                         "core:event|unlisten",
                                         "core:event|emit",
                                         "core:event|emit_to",
                                         "core:app|name",
                                         "core:app|version",
                                         "core:app|identifier",
                                         "core:app|shell_version",
                                         "core:window|scale_factor",
                                         "core:window|inner_position",
                                         "core:window|outer_position",
                                         "core:window|inner_size",
                                         "core:window|outer_size",
                                         "core:window|is_fullscreen",
                                         "core:window|is_minimized",
                                         "core:window|is_maximized",
                                         "core:window|is_focused",
                                         "core:window|is_decorated",
                                         "core:window|is_resizable",
                                         "core:window|is_visible",
                                         "core:window|title",
                                         "core:window|internal_toggle_maximize",
                                         "tw_window",
                                         "tw_window_state",
                                         "tw_window_fullscreen",
                                         "tw_take_drop_paths"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(table.denied_commands.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    EXPECT_FALSE(table.check_own_commands);
}

TEST(ProgramAccessTable, EveryKeyHoldsTheSameTwentyOneRules) {
    for (const auto& [key, rules] : program_table().allowed_commands) {
        ASSERT_EQ(rules.size(), 21u) << key;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const ws::CallerRule& rule = rules[i];
            if (i == 0) {
                EXPECT_TRUE(std::holds_alternative<ws::OwnPages>(rule.page_source)) << key;
            } else {
                ASSERT_TRUE(std::holds_alternative<ws::RemotePages>(rule.page_source)) << key << i;
                EXPECT_EQ(std::get<ws::RemotePages>(rule.page_source).pattern.text(),
                          tarnwick::REMOTE_PAGE_PATTERNS[i - 1].view());
            }
            ASSERT_EQ(rule.window_labels.size(), 1u);
            EXPECT_EQ(rule.window_labels[0].text(), "main");
            EXPECT_TRUE(rule.webview_labels.empty());
            EXPECT_FALSE(rule.scope_id);
        }
    }
}

TEST(BuiltinManifests, DescribeEachCommandWithAnAllowAndADenyEntry) {
    const auto manifests = ws::builtin_manifests();
    std::set<std::string> ids;
    for (const auto& [id, manifest] : manifests)
        ids.insert(id);
    EXPECT_EQ(ids, (std::set<std::string>{"core", "core:app", "core:event", "core:window"}));

    const ws::PermissionManifest& core = manifests.at("core");
    EXPECT_TRUE(core.entries.empty());
    EXPECT_EQ(core.default_set.members,
              (std::vector<std::string>{"core:event:default", "core:window:default",
                                        "core:app:default"}));

    const std::map<std::string, std::pair<std::size_t, std::size_t>> counts{
        {"core:event", {4, 4}}, {"core:app", {4, 4}}, {"core:window", {25, 14}}};
    for (const auto& [id, manifest] : manifests) {
        EXPECT_EQ(manifest.default_set.set_id, "default") << id;
        EXPECT_TRUE(manifest.default_set.set_description.empty()) << id;
        EXPECT_TRUE(manifest.named_sets.empty()) << id;
        if (id == "core")
            continue;
        EXPECT_EQ(manifest.entries.size(), 2 * counts.at(id).first) << id;
        EXPECT_EQ(manifest.default_set.members.size(), counts.at(id).second) << id;
        for (const auto& [entry_id, entry] : manifest.entries) {
            EXPECT_EQ(entry.permission_id, entry_id);
            const bool allow = entry_id.starts_with("allow-");
            ASSERT_TRUE(allow || entry_id.starts_with("deny-")) << entry_id;
            const auto& named = allow ? entry.commands_allowed : entry.commands_denied;
            const auto& other = allow ? entry.commands_denied : entry.commands_allowed;
            ASSERT_EQ(named.size(), 1u) << entry_id;
            EXPECT_TRUE(other.empty()) << entry_id;
            std::string hyphenated = named[0];
            std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
            EXPECT_EQ(entry_id, (allow ? "allow-" : "deny-") + hyphenated);
            // The partner entry exists for every command.
            EXPECT_TRUE(manifest.entries.contains((allow ? "deny-" : "allow-") + hyphenated));
        }
        for (const std::string& member : manifest.default_set.members) {
            EXPECT_TRUE(member.starts_with("allow-")) << member;
            EXPECT_TRUE(manifest.entries.contains(member)) << member;
        }
    }
    // Window-changing commands are described but withheld.
    const auto& window = manifests.at("core:window");
    for (std::string_view withheld :
         {"allow-minimize", "allow-maximize", "allow-unmaximize", "allow-unminimize",
          "allow-toggle-maximize", "allow-start-dragging", "allow-close", "allow-show",
          "allow-hide", "allow-set-focus", "allow-set-title"}) {
        EXPECT_TRUE(window.entries.contains(std::string(withheld))) << withheld;
        EXPECT_EQ(std::count(window.default_set.members.begin(), window.default_set.members.end(),
                             std::string(withheld)),
                  0)
            << withheld;
    }
}

// window label x page x command, over the grant: the window "main", own pages and the
// back end's origins on the ten ports, the default set and the page commands.
struct Page {
    std::string_view name;
    std::optional<std::string_view> address; // none: the page's address is unknown
    bool own;
    bool granted_origin;
};

const Page pages[] = {
    {"own page", "tarnwick://localhost/index.html", true, true},
    {"back end", "http://127.0.0.1:3199/", false, true},
    {"back end, start path", "http://127.0.0.1:3199/projects/7?tab=files#top", false, true},
    {"back end, no path", "http://127.0.0.1:3199", false, true},
    {"back end, upper-case scheme", "HTTP://127.0.0.1:3199/x", false, true},
    {"another of the ten ports", "http://127.0.0.1:3204/", false, true},
    {"the last port", "http://127.0.0.1:3208/a?b", false, true},
    {"one port above", "http://127.0.0.1:3209/", false, false},
    {"one port below", "http://127.0.0.1:3198/", false, false},
    {"port 31990", "http://127.0.0.1:31990/", false, false},
    {"localhost", "http://localhost:3199/", false, false},
    {"https", "https://127.0.0.1:3199/", false, false},
    {"another host", "http://example.com/", false, false},
    {"user information before another host", "http://127.0.0.1:3199@evil.example/", false, false},
    {"host name that starts like the address", "http://127.0.0.1.evil.example:3199/", false, false},
    {"about:blank", "about:blank", false, false},
    {"data:", "data:text/html,<script>1</script>", false, false},
    {"blob:", "blob:http://127.0.0.1:3199/5f1c2d", false, false},
    {"unknown address", std::nullopt, false, false},
};

struct Command {
    std::string_view key;
    bool granted;
};

const Command commands[] = {
    {"core:event|listen", true},
    {"core:event|emit_to", true},
    {"core:app|version", true},
    {"core:window|is_maximized", true},
    {"core:window|internal_toggle_maximize", true},
    {"core:window|minimize", false},
    {"core:window|start_dragging", false},
    {"core:window|close", false},
    {"core:window|set_title", false},
    {"core:webview|create", false},
    {"tw_window", true},
    {"tw_window_state", true},
    {"tw_window_fullscreen", true},
    {"tw_take_drop_paths", true},
    {"tw_unknown_command", false},
};

const std::string_view windows[] = {"main", "other", "Main", ""};

TEST(ProgramAccessTable, WindowByPageByCommand) {
    const ws::AccessTable& table = program_table();
    int admitted_count = 0, refused_count = 0;
    for (const Page& page : pages) {
        std::optional<url::Url> address;
        if (page.address) {
            auto parsed = url::parse(*page.address);
            ASSERT_TRUE(parsed) << *page.address << ": " << parsed.error();
            address = *std::move(parsed);
        }
        for (std::string_view window : windows) {
            for (const Command& command : commands) {
                const bool checked = command.key.starts_with("core:") || !page.own;
                const bool expected =
                    !checked || (command.granted && window == "main" && page.granted_origin);
                const ws::AccessRequest request{command.key, window, window,
                                                address ? &*address : nullptr, page.own};
                const auto result = ws::check_access(table, request);
                EXPECT_EQ(result.has_value(), expected)
                    << command.key << " from " << page.name << " in window \"" << window << '"';
                if (!result) {
                    ++refused_count;
                    EXPECT_NE(result.error().text.find(command.key), std::string::npos)
                        << result.error().text;
                } else {
                    ++admitted_count;
                    // Nothing admitted carries a scope.
                    for (const ws::CallerRule* rule : *result)
                        EXPECT_FALSE(rule->scope_id);
                }
            }
        }
    }
    EXPECT_GT(admitted_count, 0);
    EXPECT_GT(refused_count, 0);
}

TEST(ProgramAccessTable, BackEndPageCases) {
    const ws::AccessTable& table = program_table();
    const url::Url back_end = *url::parse("http://127.0.0.1:3199/");
    auto check = [&](std::string_view key, std::string_view window = "main") {
        return ws::check_access(table, ws::AccessRequest{key, window, window, &back_end, false});
    };
    // The page hears its events and toggles maximise from a drag region, but moves and
    // minimises the window only through the program's page commands.
    EXPECT_TRUE(check("core:event|listen"));
    EXPECT_TRUE(check("core:window|internal_toggle_maximize"));
    EXPECT_TRUE(check("tw_window"));
    auto minimize = check("core:window|minimize");
    ASSERT_FALSE(minimize);
    EXPECT_NE(minimize.error().text.find("core:window|minimize"), std::string::npos);
    EXPECT_FALSE(check("core:window|start_dragging"));

    // The two patterns of the back end's port both match it; the own-pages rule does not.
    auto rules = check("tw_window");
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ(std::get<ws::RemotePages>((*rules)[0]->page_source).pattern.text(),
              "http://127.0.0.1:3199");
    EXPECT_EQ(std::get<ws::RemotePages>((*rules)[1]->page_source).pattern.text(),
              "http://127.0.0.1:3199/**");

    // Page commands from own pages are not subject to the check, in any window.
    const url::Url own = *url::parse("tarnwick://localhost/index.html");
    EXPECT_TRUE(
        ws::check_access(table, ws::AccessRequest{"tw_window", "other", "other", &own, true}));
    EXPECT_FALSE(ws::check_access(
        table, ws::AccessRequest{"core:event|listen", "other", "other", &own, true}));
}

} // namespace
