// The navigation guard's decisions, fed as the WebKit handlers feed them: each row is a run of
// engine reports and the steps expected for them.
#include "windowshell/src/navigation_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ws::detail::NavigationState;
using ws::detail::NavigationStep;

constexpr auto Proceed = NavigationStep::Proceed;
constexpr auto Ask = NavigationStep::Ask;
constexpr auto Refuse = NavigationStep::Refuse;
constexpr auto Ignore = NavigationStep::Ignore;

const std::string page = "http://127.0.0.1:3199/";
const std::string other = "http://127.0.0.2:4000/x";

// One report to the state and the step it answers (none for reports without an answer).
struct Report {
    std::string what;
    std::function<NavigationStep(NavigationState&)> send;
    NavigationStep expected = Ignore;
};

Report policy(const std::string& target, bool ask_here, NavigationStep expected) {
    return {"policy " + target, [=](NavigationState& s) { return s.on_policy(target, ask_here); }, expected};
}
Report stopped(const std::string& target, NavigationStep expected) {
    return {"stopped " + target, [=](NavigationState& s) { return s.on_main_frame_stopped(target); }, expected};
}
Report new_window(const std::string& target, NavigationStep expected) {
    return {"new window " + target, [=](NavigationState& s) { return s.on_new_window(target); }, expected};
}
Report failed(const std::string& target, bool cancelled, NavigationStep expected) {
    return {"failed " + target, [=](NavigationState& s) { return s.on_load_failed(target, cancelled); }, expected};
}
Report verdict(const std::string& target, bool allowed) {
    return {"verdict " + target, [=](NavigationState& s) { s.record_verdict(target, allowed); return Ignore; }};
}
Report started(const std::string& address) {
    return {"started " + address, [=](NavigationState& s) { s.on_load_started(address); return Ignore; }};
}
Report committed(const std::string& target) {
    return {"committed " + target, [=](NavigationState& s) { s.on_committed(target); return Ignore; }};
}

struct Case {
    const char* name;
    std::vector<Report> reports;
};

TEST(NavigationState, DecidesEachReportOnce) {
    const std::vector<Case> cases = {
        {"a same-origin navigation is asked at its policy decision and then goes through the web process",
         {policy(page + "a", true, Ask), verdict(page + "a", true), started(page + "a"), committed(page + "a"),
          // spent once shown: the next navigation there is asked again
          policy(page + "a", true, Ask)}},
        {"another origin is left to the web process, asked once it reports the main frame stopped",
         {policy(other, false, Ignore), stopped(other, Ask), verdict(other, false),
          failed(other, true, Refuse)}},
        {"an allowed stopped navigation loads again without a second question",
         {policy(page, false, Ignore), stopped(page, Ask), verdict(page, true),
          policy(page, false, Proceed), started(page), committed(page)}},
        {"a refused navigation that the page tries again is asked again",
         {stopped(other, Ask), verdict(other, false), stopped(other, Ask)}},
        {"a redirect within the origin is asked before its request",
         {policy(page + "r", true, Ask), verdict(page + "r", true), started(page + "r"), policy(page + "s", true, Ask),
          verdict(page + "s", true), committed(page + "s")}},
        {"each new-window request is asked, a second click for a refused address too",
         {new_window(other, Ask), verdict(other, false), new_window(other, Ask), verdict(other, false),
          new_window(other, Ask)}},
        {"an allowed new-window request loads here without a second question",
         {new_window(page + "p", Ask), verdict(page + "p", true), policy(page + "p", true, Proceed),
          started(page + "p"), committed(page + "p"), new_window(page + "p", Ask)}},
        {"an allowed target that no main-frame load used is dropped when the next load starts",
         // a frame's navigation (asked, as the view cannot tell it from the main frame's)
         {policy(page + "f", true, Ask), verdict(page + "f", true), started(page + "next"),
          // later, from a page of another origin, the main frame is sent there: asked again
          policy(page + "f", false, Ignore), stopped(page + "f", Ask)}},
        {"the load that starts keeps its own allowance: its failure shows the engine's error page",
         {policy(page + "down", true, Ask), verdict(page + "down", true), policy(page + "f", true, Ask),
          verdict(page + "f", true), started(page + "down"), failed(page + "down", false, Ignore),
          stopped(page + "f", Ask)}},
        {"a new-window request for nothing or about:blank is not the guard's",
         {new_window("", Ignore), new_window("about:blank", Ignore)}},
        {"a load the engine gives up is asked; refused it keeps the page, allowed it shows the error",
         {failed("mailto:a@b", false, Ask), verdict("mailto:a@b", false), failed("mailto:a@b", false, Refuse),
          policy(page + "down", true, Ask), verdict(page + "down", true), failed(page + "down", false, Ignore)}},
        {"a failure without an address shows the engine's error page",
         {failed("", false, Ignore)}},
    };
    for (const auto& c : cases) {
        NavigationState state;
        state.on_module_ready(); // the web process's guard is in place
        for (const auto& report : c.reports)
            EXPECT_EQ(report.send(state), report.expected) << c.name << ": " << report.what;
    }
}

Report commit(const std::string& address, bool same_origin_as_shown, NavigationStep expected) {
    return {"commit " + address, [=](NavigationState& s) { return s.on_commit(address, same_origin_as_shown); },
            expected};
}
Report module_ready() {
    return {"module ready", [](NavigationState& s) { s.on_module_ready(); return Ignore; }};
}
Report process_ended() {
    return {"web process ended", [](NavigationState& s) { s.on_web_process_ended(); return Ignore; }};
}

// Until the guard's module in the web process has reported, nothing there would stop a main
// frame: every target outside the shown page's origin is put to the handler at the policy
// decision, whatever frame it is for; the same once that web process has ended.
TEST(NavigationState, FailsClosedWithoutTheModulesWord) {
    const std::vector<Case> cases = {
        {"before the module reports, another origin is asked at once",
         {policy(other, false, Ask), verdict(other, false), policy("about:blank", false, Ask),
          policy(page + "a", true, Ask)}},
        {"once it reports, another origin is left to the web process",
         {module_ready(), policy(other, false, Ignore)}},
        {"a web process that ended takes its module's word with it, until the new one reports",
         {module_ready(), process_ended(), policy(other, false, Ask), module_ready(), policy(other, false, Ignore)}},
        {"an address allowed ahead goes through whether or not the module reported",
         {verdict(other, true), policy(other, false, Proceed)}},
    };
    for (const auto& c : cases) {
        NavigationState state;
        for (const auto& report : c.reports)
            EXPECT_EQ(report.send(state), report.expected) << c.name << ": " << report.what;
    }
}

// A main-frame commit that the window had no say about before: what the window does with it.
TEST(NavigationState, JudgesCommitsItWasNotAskedAbout) {
    const std::vector<Case> cases = {
        {"an address allowed ahead stays", {policy(page + "a", true, Ask), verdict(page + "a", true),
                                            commit(page + "a", true, Proceed)}},
        {"an address of the shown page's origin stays (a restore from the back-forward cache)",
         {commit(page + "back", true, Proceed)}},
        {"about:blank sent by a frame of another origin is asked", {commit("about:blank", false, Ask)}},
        {"a redirect target the engine refused after committing is asked", {commit("data:text/html,x", false, Ask)}},
        {"an address refused already is not asked (nor announced) twice",
         {stopped("about:blank", Ask), verdict("about:blank", false), commit("about:blank", false, Refuse)}},
        {"an address refused before a later load started is asked again when that load commits it",
         {stopped("about:blank", Ask), verdict("about:blank", false), started(page),
          commit("about:blank", false, Ask), verdict("about:blank", false), started(page),
          commit("data:text/html,x", false, Ask), verdict("data:text/html,x", false), started(page),
          commit("data:text/html,x", false, Ask)}},
        {"an allowed address from another origin stays", {verdict(other, true), commit(other, false, Proceed)}},
    };
    for (const auto& c : cases) {
        NavigationState state;
        state.on_module_ready();
        for (const auto& report : c.reports)
            EXPECT_EQ(report.send(state), report.expected) << c.name << ": " << report.what;
    }
}

} // namespace
