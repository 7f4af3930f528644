#include "handover_server.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <glib-unix.h>

namespace ws::detail {

// Accepts hand-over connections on the main loop and passes each decoded message to the callback
// after answering 'k'. Accepting happens in batches. Each new connection is read at once; if it
// stays open, it gets a readability watch and a deadline timer, and close() removes both.
// Connections are owned in a map keyed by rising ids, so the first entry is the oldest. When
// accepting fails for lack of resources, the listener watch is dropped and a timer puts it back
// after the pause.
HandoverServer::HandoverServer(platform::FileDescriptor listener, Deliver deliver, HandoverLimits limits)
    : m_listener(std::move(listener)), m_deliver(std::move(deliver)), m_limits(limits) {
    watch_listener();
}

HandoverServer::~HandoverServer() {
    // Sources are removed first, so no callback can reach this object after it is gone; closing
    // each connection removes its own watch and timer.
    if (m_listener_watch)
        g_source_remove(m_listener_watch);
    if (m_pause_timer)
        g_source_remove(m_pause_timer);
    while (!m_connections.empty())
        close(m_connections.begin()->first);
}

void HandoverServer::watch_listener() {
    m_listener_watch = g_unix_fd_add(m_listener.get(), G_IO_IN, &HandoverServer::on_listener_ready, this);
}

gboolean HandoverServer::on_listener_ready(gint, GIOCondition, gpointer data) {
    auto& self = *static_cast<HandoverServer*>(data);
    self.accept_waiting();
    // After accept_waiting starts the pause timer, this watch ends itself. Its id is cleared so
    // that neither the destructor nor anything else removes a source that no longer exists.
    if (self.m_pause_timer) {
        self.m_listener_watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean HandoverServer::on_accept_pause_over(gpointer data) {
    auto& self = *static_cast<HandoverServer*>(data);
    // The id is cleared before the source ends, for the same reason as the listener watch.
    self.m_pause_timer = 0;
    self.watch_listener();
    return G_SOURCE_REMOVE;
}

void HandoverServer::accept_waiting() {
    // A few at a time, so that connections already open are read between two batches.
    const std::size_t batch = std::max<std::size_t>(m_limits.connections / 2, 1);
    for (std::size_t i = 0; i < batch; ++i) {
        auto accepted = platform::accept_unix(m_listener);
        if (!accepted) {
            const int code = accepted.error().code;
            if (code == EAGAIN || code == EWOULDBLOCK)
                return;
            if (code == ECONNABORTED || code == EPROTO)
                continue; // that client is gone already
            // No descriptor or memory left: the connection waits in the listener's queue, and
            // the listener stays readable, so watching it now would only spin.
            m_pause_timer = g_timeout_add(static_cast<guint>(m_limits.accept_pause.count()),
                                          &HandoverServer::on_accept_pause_over, this);
            return;
        }
        // At the limit, the oldest connection (smallest id) gives way, so at most `connections`
        // are ever open.
        if (m_connections.size() >= m_limits.connections)
            close(m_connections.begin()->first);
        auto owned = std::make_unique<Connection>();
        Connection& connection = *owned;
        connection.server = this;
        connection.id = m_next_id++;
        connection.fd = std::move(*accepted);
        // The map owns the Connection through unique_ptr, so the reference and the pointers passed
        // to GLib stay valid until close() erases it.
        m_connections.emplace(connection.id, std::move(owned));
        // A later start has usually sent everything before it is accepted.
        if (!read_from(connection))
            continue;
        // Reached only when read_from left the connection open; after a false answer, close() has
        // already destroyed `connection`.
        connection.watch = g_unix_fd_add(connection.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         &HandoverServer::on_connection_ready, &connection);
        connection.timer = g_timeout_add(static_cast<guint>(m_limits.deadline.count()),
                                         &HandoverServer::on_connection_late, &connection);
    }
}

gboolean HandoverServer::on_connection_ready(gint, GIOCondition, gpointer data) {
    auto& connection = *static_cast<Connection*>(data);
    // If read_from closed the connection, close() has already removed this watch and freed the
    // Connection; only the return value is used afterwards.
    return connection.server->read_from(connection) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean HandoverServer::on_connection_late(gpointer data) {
    auto& connection = *static_cast<Connection*>(data);
    // Zeroed so that close() does not remove the source that returning G_SOURCE_REMOVE ends
    // anyway.
    connection.timer = 0; // removed by this answer
    connection.server->close(connection.id);
    return G_SOURCE_REMOVE;
}

bool HandoverServer::read_from(Connection& connection) {
    // Reads until the socket would block, reaches end of stream, fails or exceeds the size limit.
    char buffer[4096];
    while (true) {
        auto got = platform::read_some(connection.fd, buffer);
        if (!got) {
            if (got.error().code == EAGAIN || got.error().code == EWOULDBLOCK)
                return true;
            close(connection.id);
            return false;
        }
        if (*got == 0) {
            // The sender closed its side: the message is complete.
            auto handover = decode_handover(connection.received);
            // The answer goes out, and the connection is closed, before delivery. The sender
            // therefore gets 'k' without waiting for the callback, and nothing refers to the
            // Connection while the callback runs.
            if (handover)
                (void)platform::send_some(connection.fd, "k");
            close(connection.id);
            if (handover)
                m_deliver(std::move(*handover));
            return false;
        }
        // A message longer than message_bytes (1 MiB by default) is dropped without an answer,
        // e.g. 1 MiB already held plus one more byte.
        if (connection.received.size() + *got > m_limits.message_bytes) {
            close(connection.id);
            return false;
        }
        connection.received.append(buffer, *got);
    }
}

void HandoverServer::close(std::uint64_t id) {
    // An id not in the map is ignored, so closing the same connection twice does nothing.
    auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    // Removing a source from inside its own callback is allowed.
    if (found->second->watch)
        g_source_remove(found->second->watch);
    if (found->second->timer)
        g_source_remove(found->second->timer);
    m_connections.erase(found);
}

} // namespace ws::detail
