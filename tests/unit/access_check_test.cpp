// The access check's rules on small hand-made tables; the program's own table has its own test.
#include "url/url.h"
#include "windowshell/access.h"

#include <gtest/gtest.h>
#include <string>

namespace {

ws::Glob glob(std::string_view text) {
    return *ws::Glob::compile(text);
}
ws::UrlPattern pattern(std::string_view text) {
    return *ws::UrlPattern::compile(text);
}

ws::CallerRule own_rule(std::vector<ws::Glob> windows, std::vector<ws::Glob> webviews = {}) {
    return {ws::OwnPages{}, std::move(windows), std::move(webviews), std::nullopt};
}
ws::CallerRule remote_rule(std::string_view url_pattern, std::vector<ws::Glob> windows,
                           std::vector<ws::Glob> webviews = {}) {
    return {ws::RemotePages{pattern(url_pattern)}, std::move(windows), std::move(webviews),
            std::nullopt};
}

class AccessCheck : public testing::Test {
  protected:
    url::Url page(std::string_view address) { return *url::parse(address); }

    ws::Result<std::vector<const ws::CallerRule*>> call(std::string_view key,
                                                        std::string_view window,
                                                        std::string_view webview,
                                                        const url::Url* at, bool own) {
        return ws::check_access(table, ws::AccessRequest{key, window, webview, at, own});
    }

    ws::AccessTable table;
};

TEST_F(AccessCheck, ProgramCommandsFromOwnPagesAreNotChecked) {
    const url::Url own = page("tarnwick://localhost/index.html");
    // Not in the table at all, and still admitted: own pages may call the program's commands.
    auto admitted = call("tw_window", "other", "other", &own, true);
    ASSERT_TRUE(admitted);
    EXPECT_TRUE(admitted->empty());
    // Unless the table asks for that check too.
    table.check_own_commands = true;
    EXPECT_FALSE(call("tw_window", "other", "other", &own, true));
    // Built-in commands are always checked.
    table.check_own_commands = false;
    EXPECT_FALSE(call("core:window|minimize", "main", "main", &own, true));
}

TEST_F(AccessCheck, AbsentKeyIsRefusedWithTextNamingIt) {
    const url::Url remote = page("http://127.0.0.1:3199/");
    table.allowed_commands["core:event|listen"].push_back(
        remote_rule("http://127.0.0.1:3199", {glob("main")}));
    auto refused = call("core:window|minimize", "main", "main", &remote, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "command core:window|minimize not allowed on window \"main\", "
                                    "webview \"main\", URL http://127.0.0.1:3199/");
    auto unknown_page = call("tw_window", "main", "main", nullptr, false);
    ASSERT_FALSE(unknown_page);
    EXPECT_NE(unknown_page.error().text.find("tw_window"), std::string::npos);
}

TEST_F(AccessCheck, RuleNeedsPageSourceAndALabel) {
    table.allowed_commands["core:test|cmd"] = {
        own_rule({glob("main")}), remote_rule("http://127.0.0.1:3199", {glob("main")}),
        remote_rule("http://example.com", {glob("x")}, {glob("panel-*")})};
    const url::Url back_end = page("http://127.0.0.1:3199/a");
    const url::Url other = page("http://example.com/");
    const url::Url own = page("tarnwick://localhost/");

    struct Case {
        std::string_view window, webview;
        const url::Url* at;
        bool own;
        std::vector<std::size_t> rules; // indexes of the matching rules; empty: refused
    };
    const Case cases[] = {
        {"main", "main", &own, true, {0}},
        {"main", "main", &back_end, false, {1}},
        // An own page never matches a remote pattern, even at a matching address.
        {"main", "main", &back_end, true, {0}},
        // Nor does a remote page match the own-pages rule.
        {"main", "main", &other, false, {}},
        {"other", "other", &back_end, false, {}},
        {"main", "main", nullptr, false, {}},
        // Either label may admit: the web view's glob or the window's.
        {"other", "panel-1", &other, false, {2}},
        {"x", "none", &other, false, {2}},
        {"main", "panel-1", &back_end, false, {1}},
    };
    for (const Case& c : cases) {
        auto result = call("core:test|cmd", c.window, c.webview, c.at, c.own);
        const std::string where = std::string(c.window) + "/" + std::string(c.webview) + " " +
                                  (c.at ? c.at->href() : "null") + (c.own ? " own" : "");
        if (c.rules.empty()) {
            EXPECT_FALSE(result) << where;
            continue;
        }
        ASSERT_TRUE(result) << where << ": " << result.error().text;
        std::vector<std::size_t> matched;
        for (const ws::CallerRule* rule : *result)
            matched.push_back(
                static_cast<std::size_t>(rule - table.allowed_commands["core:test|cmd"].data()));
        EXPECT_EQ(matched, c.rules) << where;
    }
}

TEST_F(AccessCheck, DenialWinsOverAGrant) {
    const url::Url remote = page("http://127.0.0.1:3199/");
    const url::Url elsewhere = page("http://127.0.0.1:3200/");
    table.allowed_commands["core:window|close"] = {remote_rule("http://127.0.0.1:*", {glob("*")})};
    table.denied_commands["core:window|close"] = {
        remote_rule("http://127.0.0.1:3199", {glob("main")})};
    auto refused = call("core:window|close", "main", "main", &remote, false);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("core:window|close"), std::string::npos);
    // A denial holds for the pages it names, whatever the window.
    EXPECT_FALSE(call("core:window|close", "other", "other", &remote, false));
    EXPECT_TRUE(call("core:window|close", "main", "main", &elsewhere, false));
}

} // namespace
