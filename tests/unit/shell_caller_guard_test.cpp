#include "shell/caller_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tarnwick::decide_window_call;

ws::Result<url::Url> page_at(const std::string& address) {
    auto parsed = url::parse(address);
    if (!parsed)
        return ws::fail("unparsable test address " + address + ": " + parsed.error());
    return *parsed;
}

// nullopt: admitted; otherwise the refusal text.
std::optional<std::string> outcome(std::string_view origin, const ws::Result<url::Url>& page) {
    auto verdict = decide_window_call(origin, page);
    if (verdict)
        return std::nullopt;
    return verdict.error();
}

std::string refused_from(const std::string& address) {
    return "拒绝来自 " + address + " 的窗口调用";
}

TEST(CallerGuard, AdmitsOnlyPagesUnderTheBackendOrigin) {
    const std::string origin = "http://127.0.0.1:3199/";
    struct Case {
        std::string page;
        std::optional<std::string> refusal; // nullopt: admitted
    };
    const Case cases[] = {
        {"http://127.0.0.1:3199/", std::nullopt},
        {"http://127.0.0.1:3199", std::nullopt}, // serialised with "/" as its path
        {"http://127.0.0.1:3199/index.html?x=1#top", std::nullopt},
        {"http://127.0.0.1:3199/a/b/c/", std::nullopt},
        {"HTTP://127.0.0.1:3199/upper", std::nullopt}, // the parser lowers the scheme
        {"http://127.0.0.1:3199/?q", std::nullopt},
        {"http://127.0.0.1:3199/#f", std::nullopt},
        {"http://127.0.0.1:31990/", refused_from("http://127.0.0.1:31990/")},
        {"http://127.0.0.1:3200/", refused_from("http://127.0.0.1:3200/")},
        {"http://localhost:3199/", refused_from("http://localhost:3199/")},
        {"https://127.0.0.1:3199/", refused_from("https://127.0.0.1:3199/")},
        {"http://127.0.0.1/", refused_from("http://127.0.0.1/")},
        {"http://127.0.0.1:3199@evil.example/",
         refused_from("http://127.0.0.1:3199@evil.example/")},
        {"http://127.0.0.1.evil.example:3199/",
         refused_from("http://127.0.0.1.evil.example:3199/")},
        {"about:blank", refused_from("about:blank")},
        {"data:text/html,<p>x</p>", refused_from("data:text/html,<p>x</p>")},
        {"file:///tmp/page.html", refused_from("file:///tmp/page.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(outcome(origin, page_at(c.page)), c.refusal);
    }
}

TEST(CallerGuard, RefusalNamesThePageInItsSerialisedForm) {
    EXPECT_EQ(outcome("http://127.0.0.1:3199/", page_at("HTTP://LOCALHOST:3199")),
              refused_from("http://localhost:3199/"));
}

TEST(CallerGuard, UnreadableAddressIsRefusedWhateverTheOrigin) {
    const ws::Result<url::Url> unreadable = ws::fail("no current address");
    EXPECT_EQ(outcome("http://127.0.0.1:3199/", unreadable), "无法读取当前页面地址");
    EXPECT_EQ(outcome("", unreadable), "无法读取当前页面地址");
}

TEST(CallerGuard, EmptyOriginAdmitsEveryReadablePage) {
    for (const char* page : {"http://127.0.0.1:3199/", "https://example.com/", "about:blank"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(outcome("", page_at(page)), std::nullopt);
    }
}

TEST(CallerGuard, PrefixTestIsByteForByte) {
    // The origin is compared as stored: no case folding and no parsing of the origin itself.
    EXPECT_EQ(outcome("http://127.0.0.1:3199/app/", page_at("http://127.0.0.1:3199/App/x")),
              refused_from("http://127.0.0.1:3199/App/x"));
    EXPECT_EQ(outcome("http://127.0.0.1:3199/app/", page_at("http://127.0.0.1:3199/app/x")),
              std::nullopt);
}

} // namespace
