// Waiting for the back end: the readiness probe and the wait loop with its deadline.
#pragma once

#include "platform/process.h"
#include "platform/socket_owner.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
// The pause gave up the wait; the process is left as it is, to the caller.
struct BackendAbandoned {};
using WaitOutcome = std::variant<BackendReady, BackendExited, BackendTimedOut, BackendAbandoned>;

// The pause after an unanswered probe: sleeps up to the given time; false gives up the wait.
using ProbePause = std::function<bool(std::chrono::milliseconds)>;
bool sleep_between_probes(std::chrono::milliseconds duration);

// Exit test, probe, and a pause after each unanswered probe, until the back end answers (an
// answer from another process's listener counts as none), ends, or an unanswered probe ends
// past the deadline (then it is killed, not waited for).
WaitOutcome wait_for_backend(platform::Child& child, std::uint16_t port,
                             std::chrono::milliseconds timeout = STARTUP_TIMEOUT,
                             const ProbePause& pause = sleep_between_probes);

} // namespace tarnwick
