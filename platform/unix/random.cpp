#include "platform/random.h"

#include "last_error.h"

#include <sys/random.h>

namespace platform {

Result<> fill_random(std::span<std::byte> bytes) {
    while (!bytes.empty()) {
        // Large requests may be answered in part, and a signal may cut one short.
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_error("getrandom");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

} // namespace platform
