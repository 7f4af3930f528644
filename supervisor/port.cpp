#include "supervisor/port.h"

#include "context/backend_ports.h"

#include "platform/net.h"

namespace tarnwick {

std::optional<std::uint16_t> find_free_port() {
    constexpr int backlog = 128;
    for (std::uint16_t port : BACKEND_PORTS) {
        if (auto socket = platform::listen_loopback(port, backlog))
            return port; // the socket closes here, before the back end listens itself
    }
    return std::nullopt;
}

} // namespace tarnwick
