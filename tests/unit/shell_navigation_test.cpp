#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarnwick::NavigationVerdict;

constexpr NavigationVerdict allowed{.allow = true, .hand_to_browser = false};
constexpr NavigationVerdict to_browser{.allow = false, .hand_to_browser = true};
constexpr NavigationVerdict refused_only{.allow = false, .hand_to_browser = false};

TEST(NavigationGuard, DecidesOnTheParsersSerialisation) {
    const std::string nav_origin = "http://127.0.0.1:3199";
    struct Case {
        std::string address; // as the page or the server gives it; parsed before deciding
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        // The back end's own pages, whatever the path, query or fragment.
        {"http://127.0.0.1:3199/", allowed},
        {"http://127.0.0.1:3199", allowed},
        {"http://127.0.0.1:3199/deep/page.html?x=1&y=%20#frag", allowed},
        {"http://127.0.0.1:3199?only-query", allowed},
        {"http://127.0.0.1:3199#only-fragment", allowed},
        {"HTTP://127.0.0.1:3199/x", allowed},
        // A port that only begins with the back end's digits, or user information in front
        // of another host: refused although the text begins with the prefix.
        {"http://127.0.0.1:31990/", to_browser},
        {"http://127.0.0.1:3199@evil.example/", to_browser},
        {"http://127.0.0.1:3199:pw@evil.example/", to_browser},
        {"http://localhost:3199/", to_browser},
        {"http://127.0.0.1:3200/", to_browser},
        {"http://127.0.0.1.evil.example:3199/", to_browser},
        {"https://127.0.0.1:3199/", to_browser},
        {"https://example.com/a?b=c&d=|^%PATH%", to_browser},
        {"mailto:someone@example.com", to_browser},
        // Other schemes are refused and nothing is started for them.
        {"file:///etc/passwd", refused_only},
        {"javascript:alert(1)", refused_only},
        {"data:text/html,<script>1</script>", refused_only},
        {"about:blank", refused_only},
        {"smb://server/share", refused_only},
        {"ftp://example.com/", refused_only},
        {"blob:http://127.0.0.1:3199/uuid", refused_only},
        {"httpx://example.com/", refused_only},
        {"mailtox:someone@example.com", refused_only},
        {"x-custom-handler:run?cmd=1", refused_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto parsed = url::parse(c.address);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(tarnwick::decide_navigation(parsed->href(), nav_origin), c.verdict);
    }
}

TEST(NavigationGuard, PrefixMustBeFollowedByNothingOrAPathQueryOrFragment) {
    const std::string nav_origin = "http://127.0.0.1:3199";
    EXPECT_TRUE(tarnwick::is_backend_address("http://127.0.0.1:3199", nav_origin));
    EXPECT_TRUE(tarnwick::is_backend_address("http://127.0.0.1:3199/", nav_origin));
    EXPECT_TRUE(tarnwick::is_backend_address("http://127.0.0.1:3199?", nav_origin));
    EXPECT_TRUE(tarnwick::is_backend_address("http://127.0.0.1:3199#", nav_origin));
    EXPECT_FALSE(tarnwick::is_backend_address("http://127.0.0.1:31990/", nav_origin));
    EXPECT_FALSE(tarnwick::is_backend_address("http://127.0.0.1:3199@x/", nav_origin));
    EXPECT_FALSE(tarnwick::is_backend_address("http://127.0.0.1:319", nav_origin));
    EXPECT_FALSE(tarnwick::is_backend_address("", nav_origin));
}

} // namespace
