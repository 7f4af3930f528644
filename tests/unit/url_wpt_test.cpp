// Runs the web-platform-tests URL vectors: every case either fails to parse as expected or
// yields exactly the expected components.
#include "url/url.h"

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct WptCase {
    std::size_t index = 0;
    std::string input;
    std::optional<std::string> base;
    nlohmann::json expected;
};

std::string describe(const WptCase& c) {
    return "case " + std::to_string(c.index) + ": input " + nlohmann::json(c.input).dump() +
           " base " + (c.base ? nlohmann::json(*c.base).dump() : std::string("null"));
}

std::vector<WptCase> load_cases() {
    std::ifstream in(TARNWICK_SOURCE_DIR "/../shared/testdata/wpt/urltestdata.json");
    if (!in)
        return {};
    const nlohmann::json all = nlohmann::json::parse(in);
    std::vector<WptCase> cases;
    for (const nlohmann::json& entry : all) {
        if (!entry.is_object())
            continue; // comments
        WptCase c;
        c.index = cases.size();
        c.input = entry.at("input").get<std::string>();
        if (entry.contains("base") && entry.at("base").is_string())
            c.base = entry.at("base").get<std::string>();
        c.expected = entry;
        cases.push_back(std::move(c));
    }
    return cases;
}

// Cases this parser cannot pass, keyed by input, with the reason.
const std::map<std::string, std::string>& skipped_cases() {
    static const std::map<std::string, std::string> skipped = {};
    return skipped;
}

void PrintTo(const WptCase& c, std::ostream* os) { *os << describe(c); }

class UrlWpt : public testing::TestWithParam<WptCase> {};

TEST(UrlWptData, VectorsAreReadable) {
    EXPECT_GT(load_cases().size(), 800u) << "urltestdata.json missing or truncated";
}

TEST_P(UrlWpt, MatchesExpectation) {
    const WptCase& c = GetParam();
    if (const auto skip = skipped_cases().find(c.input); skip != skipped_cases().end())
        GTEST_SKIP() << skip->second;
    SCOPED_TRACE(describe(c));

    std::optional<url::Url> base;
    if (c.base) {
        auto parsed_base = url::parse(*c.base);
        ASSERT_TRUE(parsed_base.has_value()) << "base failed: " << parsed_base.error();
        base = std::move(*parsed_base);
    }
    const auto result = url::parse(c.input, base ? &*base : nullptr);

    if (c.expected.value("failure", false)) {
        EXPECT_FALSE(result.has_value()) << "parsed to " << result->href();
        return;
    }
    ASSERT_TRUE(result.has_value()) << "failed: " << result.error();
    const url::Url& u = *result;
    const std::pair<const char*, std::string> components[] = {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
        {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
        {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},         {"origin", u.origin()},
    };
    for (const auto& [name, actual] : components) {
        if (c.expected.contains(name)) {
            EXPECT_EQ(actual, c.expected.at(name).get<std::string>()) << "component " << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UrlTestData, UrlWpt, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<WptCase>& param_info) {
                             return "case_" + std::to_string(param_info.param.index);
                         });

} // namespace

