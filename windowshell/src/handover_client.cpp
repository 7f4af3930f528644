#include "handover_client.h"

#include "platform/clock.h"
#include "platform/ipc.h"

#include <cerrno>

namespace ws::detail {

// Tries about every 20 ms until `within` runs out. Each try connects, sends the whole message,
// shuts down the sending side and waits for one answering byte.
HandoverOutcome send_handover(const platform::FileDescriptor& folder, const std::string& socket_name,
                              std::string_view message, std::chrono::milliseconds within) {
    using namespace std::chrono;
    const auto deadline = platform::monotonic_now() + within;
    // Time left is clamped at zero, so a deadline already passed gives 0 ms and the loop ends.
    auto left = [&] { return std::max(duration_cast<milliseconds>(deadline - platform::monotonic_now()), 0ms); };
    for (; left() > 0ms; platform::sleep_for(20ms)) {
        // Not there yet (the running copy holds the lock a moment before it listens), or its
        // queue is full.
        auto connection = platform::connect_unix(folder, socket_name);
        if (!connection)
            continue;
        auto sent = platform::send_all_and_shutdown(*connection, message, left());
        // A timeout means the running copy accepted but is not reading in time. That ends the
        // hand-over instead of trying again, since no time is left to try.
        if (!sent && sent.error().code == ETIMEDOUT)
            return HandoverOutcome::NotTaken;
        if (!sent)
            continue;
        auto answer = platform::read_byte_within(*connection, left());
        if (answer && *answer == 'k')
            return HandoverOutcome::Taken;
        // Any other read failure, or a byte other than 'k', goes round to another try after the
        // pause.
        if (!answer && answer.error().code == ETIMEDOUT)
            return HandoverOutcome::NotTaken;
    }
    return HandoverOutcome::NotTaken;
}

} // namespace ws::detail
