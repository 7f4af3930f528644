// The URLs the rest of the program depends on: the back end's loopback address, the pages the
// window may show, and the failures the start-up error reports.
#include "url/url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* input;
    const char* href;
    const char* protocol;
    const char* username;
    const char* password;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
    const char* origin;
};

const Expected kCases[] = {
    {"HTTP://127.0.0.1:3199/x", "http://127.0.0.1:3199/x", "http:", "", "", "127.0.0.1", "3199",
     "/x", "", "", "http://127.0.0.1:3199"},
    {"http://127.0.0.1:3199", "http://127.0.0.1:3199/", "http:", "", "", "127.0.0.1", "3199", "/",
     "", "", "http://127.0.0.1:3199"},
    // The classic spoof: everything before '@' is userinfo, not the host.
    {"http://127.0.0.1:3199@evil.example/", "http://127.0.0.1:3199@evil.example/", "http:",
     "127.0.0.1", "3199", "evil.example", "", "/", "", "", "http://evil.example"},
    {"about:blank", "about:blank", "about:", "", "", "", "", "blank", "", "", "null"},
    {"data:text/html,x", "data:text/html,x", "data:", "", "", "", "", "text/html,x", "", "",
     "null"},
    {"javascript:alert(1)", "javascript:alert(1)", "javascript:", "", "", "", "", "alert(1)", "",
     "", "null"},
    {"file:///tmp/a b", "file:///tmp/a%20b", "file:", "", "", "", "", "/tmp/a%20b", "", "",
     "null"},
    {"blob:http://127.0.0.1:3199/uuid", "blob:http://127.0.0.1:3199/uuid", "blob:", "", "", "",
     "", "http://127.0.0.1:3199/uuid", "", "", "http://127.0.0.1:3199"},
    {"https://EXAMPLE.com:443/a/./b/../c?q=1#frag", "https://example.com/a/c?q=1#frag", "https:",
     "", "", "example.com", "", "/a/c", "?q=1", "#frag", "https://example.com"},
    {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "http:", "", "", "[::1]", "8080",
     "/", "", "", "http://[::1]:8080"},
    {"http://0x7f.1/", "http://127.0.0.1/", "http:", "", "", "127.0.0.1", "", "/", "", "",
     "http://127.0.0.1"},
    {"  http://localhost:3199/a\tb\n  ", "http://localhost:3199/ab", "http:", "", "",
     "localhost", "3199", "/ab", "", "", "http://localhost:3199"},
};

class UrlParse : public testing::TestWithParam<Expected> {};

TEST_P(UrlParse, GivesComponents) {
    const Expected& e = GetParam();
    const auto parsed = url::parse(e.input);
    ASSERT_TRUE(parsed.has_value()) << e.input << ": " << parsed.error();
    const url::Url& u = *parsed;
    EXPECT_EQ(u.href(), e.href);
    EXPECT_EQ(u.protocol(), e.protocol);
    EXPECT_EQ(u.username(), e.username);
    EXPECT_EQ(u.password(), e.password);
    EXPECT_EQ(u.hostname(), e.hostname);
    EXPECT_EQ(u.port(), e.port);
    EXPECT_EQ(u.host(), std::string(e.port).empty() ? std::string(e.hostname)
                                                    : std::string(e.hostname) + ":" + e.port);
    EXPECT_EQ(u.pathname(), e.pathname);
    EXPECT_EQ(u.search(), e.search);
    EXPECT_EQ(u.hash(), e.hash);
    EXPECT_EQ(u.origin(), e.origin);

    // The serialisation is a fixed point: the guards compare hrefs.
    const auto again = url::parse(u.href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, u);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParse, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Expected>& param_info) {
                             return "case_" + std::to_string(param_info.index);
                         });

TEST(UrlParse, SchemeHostAndPortAccessors) {
    const auto loopback = url::parse("http://127.0.0.1:3199/");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->scheme(), "http");
    EXPECT_EQ(loopback->port_number(), 3199);
    EXPECT_TRUE(loopback->is_special());
    EXPECT_FALSE(loopback->has_opaque_path());

    const auto default_port = url::parse("http://127.0.0.1:80/");
    ASSERT_TRUE(default_port);
    EXPECT_EQ(default_port->port_number(), std::nullopt);
    EXPECT_EQ(default_port->href(), "http://127.0.0.1/");

    const auto blank = url::parse("about:blank");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->has_opaque_path());
    EXPECT_FALSE(blank->is_special());
    EXPECT_FALSE(blank->has_host());

    const auto file = url::parse("file:///tmp/a");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->has_host()); // empty, not absent
    EXPECT_EQ(file->host(), "");
}

TEST(UrlParse, EmptyQueryAndFragmentSurviveSerialisation) {
    const auto u = url::parse("http://a/b?#");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->href(), "http://a/b?#");
    EXPECT_TRUE(u->has_query());
    EXPECT_TRUE(u->has_fragment());
    EXPECT_EQ(u->search(), "");
    EXPECT_EQ(u->hash(), "");
}

TEST(UrlParse, ResolvesAgainstBase) {
    const auto base = url::parse("http://127.0.0.1:3199/app/index.html?x#y");
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        {"page.html", "http://127.0.0.1:3199/app/page.html"},
        {"../up", "http://127.0.0.1:3199/up"},
        {"/root", "http://127.0.0.1:3199/root"},
        {"?q", "http://127.0.0.1:3199/app/index.html?q"},
        {"#h", "http://127.0.0.1:3199/app/index.html?x#h"},
        {"", "http://127.0.0.1:3199/app/index.html?x"},
        {"//other.example/p", "http://other.example/p"},
        {"https:rel", "https://rel/"},
    };
    for (const auto& c : cases) {
        const auto resolved = url::parse(c.input, &*base);
        ASSERT_TRUE(resolved) << c.input << ": " << resolved.error();
        EXPECT_EQ(resolved->href(), c.href) << c.input;
    }
    // A base with an opaque path only takes a fragment.
    const auto blank = url::parse("about:blank");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(url::parse("x", &*blank));
    EXPECT_EQ(url::parse("#top", &*blank)->href(), "about:blank#top");
}

TEST(UrlParse, FailuresCarryShortEnglishText) {
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {"http://127.0.0.1:99999/", "invalid port"},
        {"http://127.0.0.1:3x/", "invalid port"},
        {"http://[::1", "invalid IPv6 address"},
        {"http://[::1::2]/", "invalid IPv6 address"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http:///", "missing host"},
        {"http://user@/", "missing host"},
        {"relative/path", "missing scheme"},
        {"", "missing scheme"},
        {"http://exa mple/", "forbidden host code point"},
        {"http://\xE2\x98\x83\xC2\xAD\xEF\xBF\xBD/", "invalid domain"},
    };
    for (const auto& c : cases) {
        const auto result = url::parse(c.input);
        ASSERT_FALSE(result) << c.input << " parsed to " << result->href();
        EXPECT_EQ(result.error(), c.error) << c.input;
    }
}

TEST(UrlParse, InternationalDomains) {
    const struct {
        const char* input;
        const char* href; // nullptr: must fail
    } cases[] = {
        {"http://B\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"}, // non-transitional keeps sharp s
        {"http://\xE2\x98\x83.net/", "http://xn--n3h.net/"},  // a symbol UTS 46 allows
        {"http://%E2%98%83.net/", "http://xn--n3h.net/"},
        {"http://www.foo\xE3\x80\x82" "bar.com/", "http://www.foo.bar.com/"},
        {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90.1/", "http://192.0.0.1/"},
        {"http://ab--c.\xC3\xBC/", "http://ab--c.xn--tda/"}, // hyphens are not checked
        {"http://\xCF\x82h(X/", "http://xn--h(x-lzc/"}, // ASCII symbols stay, final sigma too
        // A NUL must not end the name early on its way through the C library.
        {"http://\xE2\x98\x83%00evil.example/", nullptr},
        {"http://a\xD7\x90/", nullptr},          // left-to-right and Hebrew in one label
        {"http://\xEF\xBF\xBD.example/", nullptr}, // U+FFFD
        {"http://\xC2\xAD/", nullptr},             // maps to nothing: empty host
        {"http://\xEF\xBC\x85/", nullptr},        // fullwidth '%' maps to a forbidden one
    };
    for (const auto& c : cases) {
        const auto result = url::parse(c.input);
        if (c.href) {
            ASSERT_TRUE(result) << c.input << ": " << result.error();
            EXPECT_EQ(result->href(), c.href);
        } else {
            EXPECT_FALSE(result) << c.input << " parsed to " << result->href();
        }
    }
}

TEST(UrlParse, CopiesAndMovesKeepTheValue) {
    auto original = url::parse("https://user:pw@example.com:8443/p?q#f");
    ASSERT_TRUE(original);
    url::Url copy = *original;
    url::Url moved = std::move(*original);
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(moved.password(), "pw");
    EXPECT_EQ(moved.host(), "example.com:8443");
    EXPECT_EQ(copy.pathname(), "/p");
}

// Large inputs: the parser is a loop over the input, so a megabyte must neither recurse deeply
// nor take quadratic time (which would show as a test that never finishes under ASan).
TEST(UrlParse, MegabyteInputs) {
    constexpr std::size_t kSize = 1 << 20;
    const std::string long_segment = "http://h/" + std::string(kSize, 'a');
    const std::string many_segments = [&] {
        std::string s = "http://h";
        while (s.size() < kSize)
            s += "/b";
        return s;
    }();
    const std::string many_dot_dots = [&] {
        std::string s = "http://h/a";
        while (s.size() < kSize)
            s += "/..";
        return s;
    }();
    const std::string many_at_signs = "http://" + std::string(kSize, '@') + "h/";
    const std::string long_host = "http://" + std::string(kSize, 'h') + "/";
    const std::string long_port = "http://h:" + std::string(kSize, '0') + "80/";
    const std::string long_query = "http://h/?" + std::string(kSize, ' ');
    const std::string long_opaque = "x:" + std::string(kSize, '%');
    const std::string long_ipv6 = "http://[" + std::string(kSize, ':') + "]/";

    for (const std::string* input : {&long_segment, &many_segments, &many_dot_dots, &many_at_signs,
                                     &long_host, &long_port, &long_query, &long_opaque}) {
        const auto parsed = url::parse(*input);
        ASSERT_TRUE(parsed) << input->substr(0, 20) << ": " << parsed.error();
        const auto again = url::parse(parsed->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *parsed);
    }
    EXPECT_EQ(url::parse(many_dot_dots)->href(), "http://h/");
    EXPECT_EQ(url::parse(long_port)->href(), "http://h/");
    EXPECT_FALSE(url::parse(long_ipv6));
}

} // namespace
