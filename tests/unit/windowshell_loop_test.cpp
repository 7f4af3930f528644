// The window shell's loop, in a real GTK process under the test display: the order of the
// set-up hook and run events, the exit code, an end request by signal, and the managed-state
// store.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    std::string output;
    int exit_code = -1;
    int signal = 0; // the signal that ended the probe, if one did
};

Outcome run_probe(const std::string& arguments) {
    const std::string command = "exec " + std::string(TARNWICK_HELPERS_DIR) + "/windowshell_loop_probe " + arguments;
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        outcome.output += buffer;
    const int status = ::pclose(pipe);
    if (WIFEXITED(status))
        outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

TEST(WindowShellLoop, HookRunsOnceBeforeReadyAndExitCodeEndsTheProcess) {
    struct Case {
        int code;
    };
    for (Case c : {Case{0}, Case{1}, Case{42}}) {
        Outcome outcome = run_probe("exit-code " + std::to_string(c.code));
        EXPECT_EQ(outcome.exit_code, c.code);
        EXPECT_EQ(outcome.output, "setup\nexit-requested\nrequested-code " + std::to_string(c.code) +
                                      "\nready\nexit\n")
            << "exit code " << c.code;
    }
}

TEST(WindowShellLoop, PreventedExitKeepsTheLoopRunningUntilTheNextRequest) {
    Outcome outcome = run_probe("prevent-once 3");
    EXPECT_EQ(outcome.exit_code, 4);
    EXPECT_EQ(outcome.output, "setup\nexit-requested\nrequested-code 3\nready\nexit-requested\n"
                              "requested-code 4\nexit\n");
}

TEST(WindowShellLoop, AnEndRequestEndsTheLoopWithTheExitEventAndThenTheProcessBySignal) {
    struct Case {
        const char* scenario;
        int signal;
        const char* before_ready; // what the set-up hook says
    };
    const Case cases[] = {
        {"end-when-ready", SIGTERM, ""},
        {"end-when-ready", SIGINT, ""},
        {"end-when-ready", SIGHUP, ""},
        // The hook is told, and its wait cut short; the loop ends once the hook has returned.
        {"end-in-setup", SIGTERM, "sleep-cut-short\nend-requested\n"},
    };
    for (const Case& c : cases) {
        Outcome outcome = run_probe(std::string(c.scenario) + " " + std::to_string(c.signal));
        EXPECT_EQ(outcome.signal, c.signal) << c.scenario << " " << c.signal;
        EXPECT_EQ(outcome.output, "setup\n" + std::string(c.before_ready) + "ready\nexit-requested\nrequested-code " +
                                      std::to_string(128 + c.signal) + "\nexit\n")
            << c.scenario << " " << c.signal;
    }
}

TEST(WindowShellLoop, SecondManagedValueOfATypeIsDiscarded) {
    Outcome outcome = run_probe("state");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.output.find("manage-first 1\nmanage-second 0\nstate 1\n"), std::string::npos)
        << outcome.output;
    // The exit event arrives exactly once.
    const auto first = outcome.output.find("\nexit\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(outcome.output.find("\nexit\n", first + 1), std::string::npos);
}

} // namespace
