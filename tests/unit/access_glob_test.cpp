#include "windowshell/access.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Case {
    std::string pattern;
    std::string text;
    bool matches;
};

class GlobMatch : public testing::TestWithParam<Case> {};

TEST_P(GlobMatch, Label) {
    const Case& c = GetParam();
    auto glob = ws::Glob::compile(c.pattern);
    ASSERT_TRUE(glob);
    EXPECT_EQ(glob->text(), c.pattern);
    EXPECT_EQ(glob->matches(c.text), c.matches) << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        // A plain label is an exact, case-sensitive match.
        Case{"main", "main", true}, Case{"main", "Main", false}, Case{"main", "main2", false},
        Case{"main", "mai", false}, Case{"main", "", false}, Case{"", "", true},
        Case{"", "main", false},
        // '*' takes any run, also an empty one and one that needs backtracking.
        Case{"*", "", true}, Case{"*", "anything", true}, Case{"main-*", "main-2", true},
        Case{"main-*", "main-", true}, Case{"main-*", "main", false},
        Case{"*-view", "a-b-view", true}, Case{"a*b*c", "aXbYbZc", true},
        Case{"a*b*c", "aXbYc", true}, Case{"a*b*c", "aXcYb", false}, Case{"**", "x", true},
        // '?' is exactly one character, a multi-byte one included.
        Case{"m?in", "main", true}, Case{"m?in", "min", false}, Case{"m?in", "maain", false},
        Case{"窗?", "窗口", true}, Case{"?", "口", true}, Case{"??", "口", false},
        // Everything else is literal.
        Case{"[ab]", "a", false}, Case{"[ab]", "[ab]", true}, Case{"a.b", "axb", false}));

} // namespace
