// The running copy's side of hand-overs, on the main loop: accepts later starts on the
// listening socket and hands each complete message to `deliver`, after acknowledging it.
//
// A later start sends everything at once, so a connection is kept only briefly and only a
// few at a time: idle clients cannot use up the program's descriptors, and when the system
// has none left, accepting pauses instead of spinning.
#pragma once

#include "handover.h"

#include "platform/ipc.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <glib.h>

namespace ws::detail {

struct HandoverLimits {
    // Open connections at most; the oldest gives way to a new one.
    std::size_t connections = 16;
    // How long a connection may take to deliver its whole message.
    std::chrono::milliseconds deadline{1000};
    // How long accepting pauses when the process or the system has no descriptor left.
    std::chrono::milliseconds accept_pause{250};
    std::size_t message_bytes = 1 << 20;
};

class HandoverServer {
public:
    using Deliver = std::function<void(Handover)>;

    HandoverServer(platform::FileDescriptor listener, Deliver deliver, HandoverLimits limits = {});
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    std::size_t open_connections() const { return m_connections.size(); }

private:
    struct Connection {
        HandoverServer* server = nullptr;
        std::uint64_t id = 0;
        platform::FileDescriptor fd;
        std::string received;
        guint watch = 0;
        guint timer = 0;
    };

    void watch_listener();
    static gboolean on_listener_ready(gint fd, GIOCondition condition, gpointer data);
    static gboolean on_accept_pause_over(gpointer data);
    static gboolean on_connection_ready(gint fd, GIOCondition condition, gpointer data);
    static gboolean on_connection_late(gpointer data);

    void accept_waiting();
    // Reads what is there; answers whether the connection is still open.
    bool read_from(Connection& connection);
    void close(std::uint64_t id);

    platform::FileDescriptor m_listener;
    Deliver m_deliver;
    HandoverLimits m_limits;
    guint m_listener_watch = 0;
    guint m_pause_timer = 0;
    std::uint64_t m_next_id = 0;
    std::map<std::uint64_t, std::unique_ptr<Connection>> m_connections; // oldest first
};

} // namespace ws::detail
