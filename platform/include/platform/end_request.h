// Requests to end the process: SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, logging out). Their
// default action ends the process on the spot and leaves running whatever it started; caught,
// they become a value to read and a descriptor that turns readable, so the program can stop
// its children first and then end by the same signal.
#pragma once

#include "platform/system.h"

#include <chrono>
#include <optional>

namespace platform {

// Catches the three signals from now on, except one that the process was started with ignored
// (as nohup leaves SIGHUP). Answers a descriptor that turns readable at the first caught
// signal and stays readable: nobody reads it. Once per process; later calls answer the same.
Result<int> catch_end_requests();

// The first caught signal, or nothing.
std::optional<int> end_request();

// Sleeps up to `duration`; answers false, early, once an end request is caught (at once when
// one was caught before). Without catch_end_requests a plain sleep that answers true.
bool sleep_unless_end_requested(std::chrono::milliseconds duration);

// Ends the process as the signal's default action does, so that its parent sees it ended by
// that signal (a shell reports 128 + the signal): the handler is reset, the signal unblocked
// and raised. Should the process outlive that, it exits with 128 + the signal.
[[noreturn]] void end_by_signal(int signal);

} // namespace platform
