#include "context/semver.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(SemVer, TheProgramVersion) {
    auto version = tarnwick::parse_semver("0.83.1");
    ASSERT_TRUE(version) << version.error().text;
    EXPECT_EQ(*version, (ws::SemVer{0, 83, 1, "", ""}));
}

struct Good {
    std::string text;
    ws::SemVer expected;
};

class SemVerAccepts : public testing::TestWithParam<Good> {};

TEST_P(SemVerAccepts, Parts) {
    auto version = tarnwick::parse_semver(GetParam().text);
    ASSERT_TRUE(version) << GetParam().text << ": " << version.error().text;
    EXPECT_EQ(*version, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerAccepts,
    testing::Values(Good{"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
                    Good{"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
                    Good{"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
                    Good{"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
                    Good{"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
                    // Leading zeros are fine in alphanumeric pre-release and in build identifiers.
                    Good{"1.0.0-0a.01b", {1, 0, 0, "0a.01b", ""}},
                    Good{"1.0.0+001", {1, 0, 0, "", "001"}},
                    Good{"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
                    // A '-' after '+' belongs to the build metadata, not to a pre-release.
                    Good{"1.0.0+21AF26D3----117B344092BD",
                         {1, 0, 0, "", "21AF26D3----117B344092BD"}},
                    Good{"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}}));

class SemVerRejects : public testing::TestWithParam<std::string> {};

TEST_P(SemVerRejects, Text) {
    EXPECT_FALSE(tarnwick::parse_semver(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Cases, SemVerRejects,
                         testing::Values("", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03",
                                         "v1.2.3", " 1.2.3", "1.2.3 ", "1..3", "1.2.-3", "a.b.c",
                                         "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-alpha..1",
                                         "1.2.3-alpha_1", "1.2.3+meta+more", "1.2.3-+meta",
                                         "18446744073709551616.0.0", "+1.2.3"));

} // namespace
