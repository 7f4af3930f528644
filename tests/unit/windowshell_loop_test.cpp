// The window shell's loop, in a real GTK process under the test display: the order of the
// set-up hook and run events, the exit code, and the managed-state store.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    std::string output;
    int exit_code = -1;
};

Outcome run_probe(const std::string& arguments) {
    const std::string command = std::string(TARNWICK_HELPERS_DIR) + "/windowshell_loop_probe " + arguments;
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
