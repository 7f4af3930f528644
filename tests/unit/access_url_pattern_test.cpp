// URL patterns: the constructor-string syntax with literal text and '*' only.
#include "url/url.h"
#include "windowshell/access.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct MatchCase {
    std::string pattern;
    std::string address;
    bool matches;
};

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, Address) {
    const MatchCase& c = GetParam();
    auto pattern = ws::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().text;
    EXPECT_EQ(pattern->text(), c.pattern);
    auto address = url::parse(c.address);
    ASSERT_TRUE(address) << c.address << ": " << address.error();
    EXPECT_EQ(pattern->matches(*address), c.matches) << c.pattern << " vs " << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    BackEndOrigin, UrlPatternMatch,
    testing::Values(
        // No path, "/" and "/**" all admit every path, query and fragment of the origin.
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3199/", true},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3199", true},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3199/app/deep/page?x=1&y#part", true},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3199/?", true},
        MatchCase{"http://127.0.0.1:3199/", "http://127.0.0.1:3199/settings?tab=2", true},
        MatchCase{"http://127.0.0.1:3199/**", "http://127.0.0.1:3199/", true},
        MatchCase{"http://127.0.0.1:3199/**", "http://127.0.0.1:3199/a/b?c#d", true},
        MatchCase{"http://127.0.0.1:3199?", "http://127.0.0.1:3199/x?y", true},
        MatchCase{"http://127.0.0.1:3199#", "http://127.0.0.1:3199/x#y", true},
        // User information is not named, so it is not restricted; the host still is.
        MatchCase{"http://127.0.0.1:3199", "http://user:pw@127.0.0.1:3199/", true},
        // The parser's own forms: upper-case scheme, another spelling of the same address.
        MatchCase{"http://127.0.0.1:3199", "HTTP://127.0.0.1:3199/x", true},
        MatchCase{"http://127.0.0.1:3199", "http://0x7f.0.0.1:3199/", true},
        MatchCase{"HTTP://127.0.0.1:03199", "http://127.0.0.1:3199/", true},
        // Everything else about the origin must be exactly so.
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:31990/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:319/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3200/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1/", false},
        MatchCase{"http://127.0.0.1:3199", "https://127.0.0.1:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "ws://127.0.0.1:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "http://localhost:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.2:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1:3199@evil.example/", false},
        MatchCase{"http://127.0.0.1:3199", "http://127.0.0.1.evil.example:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "http://[::1]:3199/", false},
        MatchCase{"http://127.0.0.1:3199", "about:blank", false},
        MatchCase{"http://127.0.0.1:3199", "data:text/html,<p>127.0.0.1:3199</p>", false},
        MatchCase{"http://127.0.0.1:3199", "blob:http://127.0.0.1:3199/9d2f", false},
        MatchCase{"http://127.0.0.1:3199", "file:///127.0.0.1:3199/", false},
        MatchCase{"http://127.0.0.1:3199/**", "http://127.0.0.1:3199@evil.example/", false}));

INSTANTIATE_TEST_SUITE_P(
    Components, UrlPatternMatch,
    testing::Values(
        // A host without a port means the default port, not any port.
        MatchCase{"http://example.com", "http://example.com/", true},
        MatchCase{"http://example.com", "http://example.com:80/", true},
        MatchCase{"http://example.com", "http://example.com:8080/", false},
        MatchCase{"http://example.com:80", "http://example.com/", true},
        MatchCase{"http://example.com:*", "http://example.com:8080/", true},
        MatchCase{"http://EXAMPLE.com", "http://example.com/", true},
        MatchCase{"http://*.example.com", "http://a.b.example.com/", true},
        MatchCase{"http://*.example.com", "http://example.com/", false},
        MatchCase{"http://*.example.com", "http://evil.com/x.example.com", false},
        MatchCase{"*://example.com", "https://example.com/", true},
        // A named path is matched as given; '*' stands for any run, slashes included.
        MatchCase{"http://example.com/app/*", "http://example.com/app/x/y", true},
        MatchCase{"http://example.com/app/*", "http://example.com/apple", false},
        MatchCase{"http://example.com/app", "http://example.com/app", true},
        MatchCase{"http://example.com/app", "http://example.com/app/", false},
        MatchCase{"http://example.com/a*c*e", "http://example.com/abcde", true},
        MatchCase{"http://example.com/a*c*e", "http://example.com/aec", false},
        MatchCase{"http://example.com/a b", "http://example.com/a%20b", true},
        MatchCase{"http://example.com/\\*", "http://example.com/*", true},
        MatchCase{"http://example.com/\\*", "http://example.com/x", false},
        // Query and fragment, when named, must match too.
        MatchCase{"http://example.com/p?q=1", "http://example.com/p?q=1", true},
        MatchCase{"http://example.com/p?q=1", "http://example.com/p?q=2", false},
        MatchCase{"http://example.com/p#top", "http://example.com/p#top", true},
        MatchCase{"http://example.com/p#top", "http://example.com/p#bottom", false},
        MatchCase{"http://u@example.com", "http://u@example.com/", true},
        MatchCase{"http://u@example.com", "http://v@example.com/", false},
        MatchCase{"http://u@example.com", "http://example.com/", false}));

class UrlPatternRejects : public testing::TestWithParam<std::string> {};

TEST_P(UrlPatternRejects, Text) {
    auto pattern = ws::UrlPattern::compile(GetParam());
    EXPECT_FALSE(pattern) << GetParam();
    if (!pattern) {
        EXPECT_FALSE(pattern.error().text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlPatternRejects,
                         testing::Values(
                             // What the full syntax has and ours does not: named groups, regular
                             // expressions, groups and modifiers.
                             "http://127.0.0.1::port", "http://127.0.0.1:3199/:page",
                             "http://127.0.0.1:3199/(.*)", "http://127.0.0.1:3199/{a}?",
                             "http://127.0.0.1:3199/*?", "http://127.0.0.1:3199/*+",
                             "http://127.0.0.1:3199/a+", "http://(\\d+).example.com",
                             "http://user:pass@example.com",
                             // No scheme, a bad scheme, a bad host, a bad port.
                             "127.0.0.1:3199", "/index.html", "", "1http://example.com",
                             "ht tp://example.com", "http://exa mple.com", "http://127.0.0.1:65536",
                             "http://127.0.0.1:31a9", "http://127.0.0.1:-1"));

} // namespace
