/*
 * Decides when the back end is ready. wait_for_backend repeats the same round: it tests whether
 * the child has exited, sends an HTTP probe on a fresh loopback connection, and then asks the
 * system whether the listener that answered belongs to the back end's process tree. It stops at
 * the deadline or when the pause gives up the wait. An answer counts only when both the reply test
 * and the ownership test pass, so a foreign program on the port cannot make the start look
 * successful. exit_status_text formats the outcome of an early exit.
 */
#include "supervisor/readiness.h"

#include "platform/clock.h"
#include "platform/net.h"

#include <algorithm>
#include <array>

namespace tarnwick {

bool probe_reply_answers(std::string_view received) {
    // "HTTP/1.0 200 OK" (15 bytes) passes the test. The buffer holds at most 16 bytes, so "200" is
    // only looked for near the start of the reply.
    return received.size() >= PROBE_MIN_BYTES && received.find("200") != std::string_view::npos;
}

std::string exit_status_text(const platform::ExitStatus& status, const std::optional<std::string>& signal_name) {
    if (status.signal) {
        std::string text = "signal: " + std::to_string(*status.signal);
        if (signal_name)
            text += " (" + *signal_name + ")";
        return text;
    }
    // A status with neither a signal nor a code shows as "exit code: 0".
    return "exit code: " + std::to_string(status.code.value_or(0));
}

bool probe_backend(std::uint16_t port) {
    auto socket = platform::connect_loopback(port);
    if (!socket)
        return false;
    (void)platform::set_receive_timeout(*socket, PROBE_READ_TIMEOUT);
    std::string_view unsent = READINESS_REQUEST;
    // send_some may send only part of the text, so the loop goes on until all 41 bytes are sent. A
    // zero count is treated as a failure so that the loop cannot spin forever.
    while (!unsent.empty()) {
        auto sent = platform::send_some(*socket, unsent);
        if (!sent || *sent == 0)
            return false;
        unsent.remove_prefix(*sent);
    }
    std::array<char, PROBE_BUFFER_SIZE> buffer {};
    // Only one read is made: a reply whose first read brings fewer than 12 bytes counts as no
    // answer, and the next round probes again.
    auto received = platform::read_some(*socket, buffer);
    // A reset connection, the time-out and the end of the stream all leave no answer.
    if (!received)
        return false;
    return probe_reply_answers(std::string_view(buffer.data(), *received));
}

// Always true, so the default pause never abandons the wait.
bool sleep_between_probes(std::chrono::milliseconds duration) {
    platform::sleep_for(duration);
    return true;
}

namespace {

using platform::AddressFamily;
using platform::ListeningSocket;

bool bound_to_loopback(const ListeningSocket& listener) {
    constexpr std::array<std::uint8_t, 4> loopback {127, 0, 0, 1};
    constexpr std::array<std::uint8_t, 12> v4_mapped_prefix {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const auto& address = listener.address;
    if (listener.family == AddressFamily::IPv4)
        return std::equal(loopback.begin(), loopback.end(), address.begin());
    return std::equal(v4_mapped_prefix.begin(), v4_mapped_prefix.end(), address.begin()) &&
           std::equal(loopback.begin(), loopback.end(), address.begin() + 12);
}

// 0.0.0.0, or :: unless it is known to refuse IPv4 peers (a dual-stack listener takes them).
bool wildcard_reaching_ipv4(const ListeningSocket& listener) {
    const std::size_t size = listener.family == AddressFamily::IPv4 ? 4 : 16;
    const bool unspecified = std::all_of(listener.address.begin(), listener.address.begin() + size,
                                         [](std::uint8_t byte) { return byte == 0; });
    // An unknown v6_only is treated as dual-stack, so a :: listener counts as reachable.
    return unspecified && !(listener.family == AddressFamily::IPv6 && listener.v6_only.value_or(false));
}

} // namespace

bool answer_came_from_backend(std::span<const ListeningSocket> listeners_on_port,
                              std::span<const std::uint64_t> backend_sockets) {
    // The kernel hands a connection to 127.0.0.1 to a listener bound to that address before a
    // wildcard one; where several could take it (shared ports), each must be the back end's.
    const bool any_bound = std::any_of(listeners_on_port.begin(), listeners_on_port.end(), bound_to_loopback);
    bool reached_one = false;
    for (const ListeningSocket& listener : listeners_on_port) {
        const bool reachable = any_bound ? bound_to_loopback(listener) : wildcard_reaching_ipv4(listener);
        if (!reachable)
            continue;
        // binary_search requires backend_sockets to be sorted ascending.
        if (!std::binary_search(backend_sockets.begin(), backend_sockets.end(), listener.inode))
            return false;
        reached_one = true;
    }
    // False when no listener was reachable at all.
    return reached_one;
}

bool backend_holds_listener(int backend_pid, std::uint16_t port) {
    auto listeners = platform::tcp_listeners(port);
    if (!listeners)
        return false;
    // A failed listener lookup counts as not ready, and the next round asks again.
    return answer_came_from_backend(*listeners, platform::socket_inodes_of_process_tree(backend_pid));
}

WaitOutcome wait_for_backend(platform::Child& child, std::uint16_t port, std::chrono::milliseconds timeout,
                             const ProbePause& pause) {
    const auto deadline = platform::monotonic_now() + timeout;
    for (;;) {
        // A failing exit test counts as still running.
        if (auto ended = child.try_wait(); ended && *ended)
            return BackendExited{**ended};
        // && means the ownership lookup runs only after a probe has been answered.
        if (probe_backend(port) && backend_holds_listener(child.pid(), port))
            return BackendReady{};
        // The deadline is checked after the probe, so the last probe can end past it. The kill
        // result is ignored, and the process is not waited for.
        if (platform::monotonic_now() > deadline) {
            (void)child.kill();
            return BackendTimedOut{};
        }
        if (!pause(PROBE_INTERVAL))
            return BackendAbandoned{};
    }
}

} // namespace tarnwick
