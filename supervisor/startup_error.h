// A failed start: its message and log tail, the report on standard error, the event and the
// exit with code 1.
#pragma once

#include "windowshell/app.h"

#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr int STARTUP_FAILURE_EXIT_CODE = 1;
inline constexpr std::string_view STARTUP_ERROR_EVENT = "tw:startup-error";

struct StartupError {
    std::string message;
    std::string log_tail; // the last lines of server.log, or empty

    friend bool operator==(const StartupError&, const StartupError&) = default;
};

// {"message":"…","log_tail":"…"}
std::string startup_error_json(const StartupError& error);

// The two lines written to standard error: the message line and the tail line.
std::string startup_failure_report(const StartupError& error);

// The messages of the failures the supervisor raises (paths and names already text).
std::string no_free_port_message();
std::string entry_missing_message(std::string_view entry_path);
std::string start_failed_message(std::string_view node_program, std::string_view error_text);
std::string exited_early_message(std::string_view exit_status_text);
std::string no_answer_message();
std::string invalid_address_message(std::string_view parser_error);

// Writes the report, emits tw:startup-error (its error ignored) and asks the window shell to
// exit with code 1.
void report_startup_failure(ws::AppHandle& app, const StartupError& error);

} // namespace tarnwick
