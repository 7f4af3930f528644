// The way back to the back end's page and the bound on web-process restarts.
#include "windowshell/src/page_keeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ws::detail::PageKeeper;
using ws::detail::RestartBudget;
using ws::detail::ReturnWay;

// Both addresses share one origin and differ only in path; the cases append "?redirect" to second
// for a commit that is refused after it was made.
const std::string first = "http://127.0.0.1:3199/";
const std::string second = "http://127.0.0.1:3199/second";

// One step fed to the keeper: the committed address, whether on_committed is told it is good, and
// whether on_failed_after_commit follows it at once.
struct Commit {
    std::string address;
    bool good;
    bool failed_after = false;
};

TEST(PageKeeper, ReturnsToTheLastGoodPage) {
    struct Case {
        const char* name;
        std::vector<Commit> commits;
        std::optional<std::string> back; // the history entry before the current one
        ReturnWay way;
        std::string address;
    };
    // Tracing the fourth case: first and second commit as good, then second plus "?redirect"
    // commits and fails after its commit, so last_good stays second; with no entry before the
    // current one the keeper can only load it.
    const std::vector<Case> cases = {
        {"nothing committed yet: the first address, loaded", {}, std::nullopt, ReturnWay::Load, first},
        {"a refused commit after a link: back to the page before", {{first, true}, {"about:blank", false}}, first,
         ReturnWay::Back, first},
        {"a redirect refused after its commit: back past the redirecting address",
         {{first, true}, {second + "?redirect", true, true}}, first, ReturnWay::Back, first},
        {"replaced without a history entry: loaded again",
         {{first, true}, {second, true}, {second + "?redirect", true, true}}, std::nullopt, ReturnWay::Load, second},
        {"the entry before is another page: loaded again, not gone back past it",
         {{first, true}, {second, true}, {"about:blank", false}}, first, ReturnWay::Load, second},
    };
    for (const auto& c : cases) {
        // A fresh keeper per case, given first, so that with no commits at all last_good is first.
        PageKeeper keeper(first);
        for (const auto& commit : c.commits) {
            keeper.on_committed(commit.address, commit.good);
            if (commit.failed_after)
                keeper.on_failed_after_commit();
        }
        // In these cases Back is expected only when the entry before the current one equals the
        // last good page; the fifth case has first there while second is good, so going back would
        // skip past second.
        EXPECT_EQ(keeper.way_back(c.back), c.way) << c.name;
        EXPECT_EQ(keeper.last_good(), c.address) << c.name;
    }
}

TEST(RestartBudget, AllowsAFewRestartsWithinTheWindowOnly) {
    using namespace std::chrono_literals;
    const RestartBudget::Clock::time_point start{};
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> at; // since start
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"three in quick succession, not a fourth", {0s, 1s, 2s, 3s, 4s}, {true, true, true, false, false}},
        {"spread over more than the window, each one", {0s, 30s, 60s, 90s, 120s}, {true, true, true, true, true}},
        {"once the oldest has left the window, one more", {0s, 1s, 2s, 3s, 60s, 60s}, {true, true, true, false, true, false}},
    };
    for (const auto& c : cases) {
        RestartBudget budget(3, 60s);
        std::vector<bool> answers;
        for (auto when : c.at)
            answers.push_back(budget.take(start + when));
        EXPECT_EQ(answers, c.expected) << c.name;
    }
}

} // namespace
