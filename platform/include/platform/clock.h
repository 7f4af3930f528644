// Clocks and sleeping.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Wall clock: whole seconds since 1970-01-01 UTC, rounded towards minus infinity (negative
// for a clock set before 1970).
std::int64_t unix_time_seconds();

// A clock that never goes back.
std::chrono::steady_clock::time_point monotonic_now();

void sleep_for(std::chrono::milliseconds duration);

} // namespace platform
