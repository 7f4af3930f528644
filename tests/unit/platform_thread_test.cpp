// Platform threads: an explicit stack size and a name (the built-in context is built on one of
// 8 MiB), joined before their results are used, and an error value when the stack cannot be had.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t eight_mib = 8 * 1024 * 1024;

struct Seen {
    std::size_t stack_size = 0;
    std::string name;
    bool ran = false;
};

Seen observe_current_thread() {
    Seen seen;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &seen.stack_size);
        pthread_attr_destroy(&attributes);
    }
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    seen.ran = true;
    return seen;
}

TEST(PlatformThread, RunsWithTheRequestedStackAndName) {
    Seen seen;
    auto thread = platform::Thread::start("build-context", eight_mib,
                                          [&] { seen = observe_current_thread(); });
    ASSERT_TRUE(thread.has_value()) << thread.error().describe();
    thread->join();
    EXPECT_FALSE(thread->joinable());
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.stack_size, eight_mib);
    EXPECT_EQ(seen.name, "build-context");
}

TEST(PlatformThread, UsesTheWholeStackItAskedFor) {
    // 6 MiB of locals: more than a default thread stack of a smaller size could take.
    bool done = false;
    auto thread = platform::Thread::start("deep", eight_mib, [&] {
        auto* big = static_cast<volatile std::uint8_t*>(__builtin_alloca(6 * 1024 * 1024));
        for (std::size_t i = 0; i < 6 * 1024 * 1024; i += 4096)
            big[i] = 1;
        done = true;
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().describe();
    thread->join();
    EXPECT_TRUE(done);
}

TEST(PlatformThread, LongNamesAreCutToWhatTheSystemKeeps) {
    Seen seen;
    auto thread = platform::Thread::start("a-name-longer-than-fifteen-bytes", 1024 * 1024,
                                          [&] { seen = observe_current_thread(); });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(seen.name, "a-name-longer-t");
}

TEST(PlatformThread, DestroyingAnUnjoinedThreadWaitsForItsBody) {
    bool done = false;
    {
        auto thread = platform::Thread::start("joined-on-exit", 1024 * 1024, [&] { done = true; });
        ASSERT_TRUE(thread.has_value());
    }
    EXPECT_TRUE(done);
}

TEST(PlatformThread, AStackThatCannotBeHadIsAnErrorValue) {
    bool ran = false;
    auto thread = platform::Thread::start("too-big", std::size_t{1} << 62, [&] { ran = true; });
    ASSERT_FALSE(thread.has_value());
    EXPECT_NE(thread.error().code, 0);
    EXPECT_NE(thread.error().describe().find("os error"), std::string::npos);
    EXPECT_FALSE(ran);
}

} // namespace
