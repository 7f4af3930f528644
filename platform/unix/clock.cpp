/*
 * Reads the wall clock in whole seconds and the monotonic clock, and sleeps for a duration that
 * signals cannot cut short.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

std::int64_t unix_time_seconds() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec); // tv_nsec is never negative: a floor
}

std::chrono::steady_clock::time_point monotonic_now() { return std::chrono::steady_clock::now(); }

void sleep_for(std::chrono::milliseconds duration) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    // 1500 ms splits into 1 s and 500'000'000 ns.
    timespec remaining {static_cast<time_t>(seconds.count()),
                        static_cast<long>((duration - seconds).count() * 1'000'000)};
    // Each EINTR resumes with only the time left.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
