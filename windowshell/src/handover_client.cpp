#include "handover_client.h"

#include "platform/ipc.h"

#include <cerrno>

#include <glib.h>

namespace ws::detail {

HandoverOutcome send_handover(int folder, const std::string& socket_name, std::string_view message,
                              std::chrono::milliseconds within) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + within;
    auto left = [&] { return std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), 0ms); };
    for (; left() > 0ms; g_usleep(20'000)) {
        // Not there yet (the running copy holds the lock a moment before it listens), or its
        // queue is full.
        auto connection = platform::connect_unix(folder, socket_name);
        if (!connection)
            continue;
        auto sent = platform::send_all_and_shutdown(connection->get(), message, left());
        if (!sent && sent.error().code == ETIMEDOUT)
            return HandoverOutcome::NotTaken;
        if (!sent)
            continue;
        auto answer = platform::read_byte_within(connection->get(), left());
        if (answer && *answer == 'k')
            return HandoverOutcome::Taken;
        if (!answer && answer.error().code == ETIMEDOUT)
            return HandoverOutcome::NotTaken;
    }
    return HandoverOutcome::NotTaken;
}

} // namespace ws::detail
