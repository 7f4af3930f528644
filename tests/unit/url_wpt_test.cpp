// Runs the web-platform-tests URL vectors: every case either fails to parse as expected or
// yields exactly the expected components.
#include "url/url.h"

#include <cstdio>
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
    std::ifstream in(TARNWICK_SOURCE_DIR "/tests/data/wpt/urltestdata.json");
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

bool skipped(const WptCase& c) {
    if (const auto skip = skipped_cases().find(c.input); skip != skipped_cases().end()) {
        std::printf("skipped %s: %s\n", describe(c).c_str(), skip->second.c_str());
        return true;
    }
    return false;
}

std::optional<url::Url> parse_base(const WptCase& c) {
    if (!c.base)
        return std::nullopt;
    auto base = url::parse(*c.base);
    if (!base) {
        ADD_FAILURE() << "base failed: " << base.error();
        return std::nullopt;
    }
    return std::move(*base);
}

// One test per expectation kind rather than one per vector: each failure names its case, and
// the suite stays a single process (a fresh process per vector is minutes under ASan).
class UrlWpt : public testing::Test {
protected:
    static void SetUpTestSuite() { s_cases = load_cases(); }
    static inline std::vector<WptCase> s_cases;
};

TEST_F(UrlWpt, VectorsAreReadable) {
    EXPECT_GT(s_cases.size(), 800u) << "tests/data/wpt/urltestdata.json missing or truncated";
}

TEST_F(UrlWpt, ExpectedFailuresFail) {
    std::size_t checked = 0;
    for (const WptCase& c : s_cases) {
        if (!c.expected.value("failure", false) || skipped(c))
            continue;
        SCOPED_TRACE(describe(c));
        const auto base = parse_base(c);
        const auto result = url::parse(c.input, base ? &*base : nullptr);
        EXPECT_FALSE(result.has_value()) << "parsed to " << result->href();
        ++checked;
    }
    std::printf("%zu expected failures checked\n", checked);
}

TEST_F(UrlWpt, ComponentsMatch) {
    std::size_t checked = 0;
    for (const WptCase& c : s_cases) {
        if (c.expected.value("failure", false) || skipped(c))
            continue;
        SCOPED_TRACE(describe(c));
        const auto base = parse_base(c);
        const auto result = url::parse(c.input, base ? &*base : nullptr);
        if (!result) {
            ADD_FAILURE() << "failed: " << result.error();
            continue;
        }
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
        ++checked;
    }
    std::printf("%zu parsed cases checked\n", checked);
}

} // namespace
