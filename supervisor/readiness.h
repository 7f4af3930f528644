// Waiting for the back end: the readiness probe, the wait loop with its deadline, and the
// addresses formed from the port.
#pragma once

#include "platform/process.h"
#include "platform/socket_owner.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick {

inline constexpr std::chrono::milliseconds STARTUP_TIMEOUT{30'000};
inline constexpr std::chrono::milliseconds PROBE_INTERVAL{200};
inline constexpr std::chrono::milliseconds PROBE_READ_TIMEOUT{1200};
inline constexpr std::size_t PROBE_BUFFER_SIZE = 16;
inline constexpr std::size_t PROBE_MIN_BYTES = 12;
inline constexpr std::string_view READINESS_REQUEST = "GET /__diag HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
static_assert(READINESS_REQUEST.size() == 41);

// "http://127.0.0.1:{port}/"
std::string base_url(std::uint16_t port);
// "http://127.0.0.1:{port}", the base address less its trailing slash.
std::string nav_origin(std::uint16_t port);

// base_url, followed by TW_START_PATH less its leading slashes when that is set.
std::string form_start_url(std::string_view base, const std::optional<std::string>& start_path);

// The first receive answers when it brought at least 12 bytes and they hold "200".
bool probe_reply_answers(std::string_view received);

// "exit code: N", or "signal: N (SIGNAME)" for a process ended by a signal (the name left
// out when the signal has none).
std::string exit_status_text(const platform::ExitStatus& status, const std::optional<std::string>& signal_name);

// One probe on a fresh connection: true when whatever listens on the port answered.
bool probe_backend(std::uint16_t port);

// Whether an answer on the port came from the back end: every listening socket that a
// connection to 127.0.0.1 there can reach (the ones bound to 127.0.0.1 itself when there are
// any, else the wildcard ones) is among `backend_sockets`, the sorted socket inodes of the
// back end and of the processes it started. No such listener, or a foreign one, is no answer:
// another program can take the port between our test of it and the back end's own listen.
bool answer_came_from_backend(std::span<const platform::ListeningSocket> listeners_on_port,
                              std::span<const std::uint64_t> backend_sockets);

// The same, asked of the system right after an answer, while its listener still exists.
bool backend_holds_listener(int backend_pid, std::uint16_t port);

struct BackendReady {};
struct BackendExited {
    platform::ExitStatus status;
};
struct BackendTimedOut {};
using WaitOutcome = std::variant<BackendReady, BackendExited, BackendTimedOut>;

// Exit test, probe, and a pause after each unanswered probe, until the back end answers (an
// answer from another process's listener counts as none), ends, or an unanswered probe ends
// past the deadline (then it is killed, not waited for).
WaitOutcome wait_for_backend(platform::Child& child, std::uint16_t port,
                             std::chrono::milliseconds timeout = STARTUP_TIMEOUT);

} // namespace tarnwick
