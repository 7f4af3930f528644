// Requests to end the process (SIGTERM, SIGINT, SIGHUP). The handlers are process-wide, so
// each case runs in a process of its own; a failed step there exits with its own code.
#include "platform/end_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void catch_and_end_by(int signal) {
    auto readable = catch_end_requests();
    if (!readable || end_request())
        ::_exit(10);
    if (!sleep_unless_end_requested(1ms))
        ::_exit(11);
    ::kill(::getpid(), signal);
    // Were the signal to end the process or be missed, this would not answer false.
    if (sleep_unless_end_requested(60s))
        ::_exit(12);
    if (end_request() != signal)
        ::_exit(13);
    pollfd entry{*readable, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1 || catch_end_requests().value_or(-1) != *readable)
        ::_exit(14);
    end_by_signal(signal);
}

[[noreturn]] void start_with_sighup_ignored_and_get_three_signals() {
    std::signal(SIGHUP, SIG_IGN);
    if (!catch_end_requests())
        ::_exit(10);
    ::kill(::getpid(), SIGHUP);
    ::kill(::getpid(), SIGINT);
    ::kill(::getpid(), SIGTERM);
    if (sleep_unless_end_requested(60s))
        ::_exit(11);
    ::_exit(end_request() == SIGINT ? 0 : 12);
}

class PlatformEndRequest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PlatformEndRequest, ACaughtSignalIsRecordedCutsTheSleepShortAndEndsTheProcessByItself) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EXIT(catch_and_end_by(signal), testing::KilledBySignal(signal), "") << "signal " << signal;
}

TEST_F(PlatformEndRequest, ASignalIgnoredAtTheStartStaysIgnoredAndTheFirstCaughtOneIsKept) {
    EXPECT_EXIT(start_with_sighup_ignored_and_get_three_signals(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace platform
