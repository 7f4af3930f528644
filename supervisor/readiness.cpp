#include "supervisor/readiness.h"

#include "platform/clock.h"
#include "platform/net.h"

#include <array>

namespace tarnwick {

bool probe_reply_answers(std::string_view received) {
    return received.size() >= PROBE_MIN_BYTES && received.find("200") != std::string_view::npos;
}

std::string exit_status_text(const platform::ExitStatus& status, const std::optional<std::string>& signal_name) {
    if (status.signal) {
        std::string text = "signal: " + std::to_string(*status.signal);
        if (signal_name)
            text += " (" + *signal_name + ")";
        return text;
    }
    return "exit code: " + std::to_string(status.code.value_or(0));
}

bool probe_backend(std::uint16_t port) {
    auto socket = platform::connect_loopback(port);
    if (!socket)
        return false;
    (void)platform::set_receive_timeout(*socket, PROBE_READ_TIMEOUT);
    std::string_view unsent = READINESS_REQUEST;
    while (!unsent.empty()) {
        auto sent = platform::send_some(*socket, unsent);
        if (!sent || *sent == 0)
            return false;
        unsent.remove_prefix(*sent);
    }
    std::array<char, PROBE_BUFFER_SIZE> buffer {};
    auto received = platform::receive_some(*socket, buffer);
    // A reset connection, the time-out and the end of the stream all leave no answer.
    if (!received)
        return false;
    return probe_reply_answers(std::string_view(buffer.data(), *received));
}

bool sleep_between_probes(std::chrono::milliseconds duration) {
    platform::sleep_for(duration);
    return true;
}

WaitOutcome wait_for_backend(platform::Child& child, std::uint16_t port, std::chrono::milliseconds timeout,
                             const ProbePause& pause) {
    const auto deadline = platform::monotonic_now() + timeout;
    for (;;) {
        // A failing exit test counts as still running.
        if (auto ended = child.try_wait(); ended && *ended)
            return BackendExited{**ended};
        if (probe_backend(port))
            return BackendReady{};
        if (platform::monotonic_now() > deadline) {
            (void)child.kill();
            return BackendTimedOut{};
        }
        if (!pause(PROBE_INTERVAL))
            return BackendAbandoned{};
    }
}

} // namespace tarnwick
