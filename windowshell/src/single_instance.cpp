// One running copy per user session: the first start holds a flock on a file in the runtime
// folder and listens on a socket beside it; a later start hands over its working folder,
// arguments and activation token there and ends with code 0 during its build.
#include "windowshell/single_instance.h"

#include "handover.h"
#include "web_host.h"

#include "platform/ipc.h"

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include <glib-unix.h>

namespace ws {

namespace {

using namespace std::chrono_literals;

// How long a later start looks for the running copy and waits for its acknowledgement.
constexpr auto handover_deadline = 2s;
constexpr std::size_t max_handover_bytes = 1 << 20;

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}

    ~SingleInstance() override {
        if (m_listen_source)
            g_source_remove(m_listen_source);
        for (auto& [source, connection] : m_connections)
            g_source_remove(source);
    }

    std::string_view name() const override { return "single-instance"; }

    Result<> setup(AppHandle& app) override {
        m_core = app.core();
        const auto paths = detail::instance_paths(m_core->context.settings.identifier,
                                                  platform::env_var("XDG_RUNTIME_DIR"), platform::current_uid());
        if (paths.private_dir) {
            if (auto made = platform::ensure_private_dir(paths.dir); !made)
                return fail("cannot use the instance folder " + paths.dir + ": " + made.error().describe());
        }
        auto lock = platform::try_lock_file(paths.lock);
        if (!lock)
            return fail("cannot take the instance lock " + paths.lock + ": " + lock.error().describe());
        if (lock->held_elsewhere) {
            hand_over(paths.socket);
            platform::exit_process_now(0);
        }
        m_lock = std::move(lock->fd);
        auto listener = platform::listen_unix(paths.socket);
        if (!listener)
            return fail("cannot listen for later starts on " + paths.socket + ": " + listener.error().describe());
        m_listener = std::move(*listener);
        m_listen_source = g_unix_fd_add(m_listener.get(), G_IO_IN, &SingleInstance::on_listener_ready, this);
        return {};
    }

private:
    struct Connection {
        platform::OwnedFd fd;
        std::string received;
    };

    // A later start: find the running copy, hand over, wait a little for its answer. Whatever
    // happens, the caller then ends the process.
    static void hand_over(const std::string& socket_path) {
        detail::Handover handover;
        handover.cwd = platform::current_dir().value_or(std::string());
        handover.args = platform::own_arguments();
        handover.activation_token = detail::pick_activation_token(platform::env_var("XDG_ACTIVATION_TOKEN"),
                                                                  platform::env_var("DESKTOP_STARTUP_ID"));
        const std::string message = detail::encode_handover(handover);
        const auto deadline = std::chrono::steady_clock::now() + handover_deadline;
        while (std::chrono::steady_clock::now() < deadline) {
            // The running copy may hold the lock a moment before it listens.
            auto connection = platform::connect_unix(socket_path);
            if (!connection) {
                g_usleep(50'000);
                continue;
            }
            if (!platform::send_all_and_shutdown(connection->get(), message))
                return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            (void)platform::wait_for_byte(connection->get(), std::max(left, 1ms));
            return;
        }
    }

    static gboolean on_listener_ready(gint, GIOCondition, gpointer data) {
        auto& self = *static_cast<SingleInstance*>(data);
        while (true) {
            auto accepted = platform::accept_unix(self.m_listener.get());
            if (!accepted)
                break;
            auto connection = std::make_unique<Connection>();
            connection->fd = std::move(*accepted);
            const int fd = connection->fd.get();
            auto* context = new std::pair<SingleInstance*, Connection*>(&self, connection.get());
            const guint source = g_unix_fd_add_full(
                G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                &SingleInstance::on_connection_ready, context,
                [](gpointer raw) { delete static_cast<std::pair<SingleInstance*, Connection*>*>(raw); });
            self.m_connections.emplace(source, std::move(connection));
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_connection_ready(gint, GIOCondition, gpointer data) {
        auto [self, connection] = *static_cast<std::pair<SingleInstance*, Connection*>*>(data);
        auto chunk = platform::read_some(connection->fd.get());
        if (chunk && !chunk->empty() && connection->received.size() + chunk->size() <= max_handover_bytes) {
            connection->received += *chunk;
            return G_SOURCE_CONTINUE;
        }
        const bool complete = chunk && chunk->empty();
        std::optional<detail::Handover> handover;
        if (complete)
            handover = detail::decode_handover(connection->received);
        if (handover)
            (void)platform::write_byte(connection->fd.get(), 'k');
        self->forget(connection);
        if (handover)
            self->deliver(std::move(*handover));
        return G_SOURCE_REMOVE;
    }

    void forget(Connection* connection) {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->second.get() == connection) {
                m_connections.erase(it); // its source is being removed by the caller's answer
                return;
            }
        }
    }

    // On the main thread: the callback brings a window forward with the later start's token.
    void deliver(detail::Handover handover) {
        detail::WebHost* host = detail::web_host_of(*m_core);
        if (host)
            host->pending_activation = handover.activation_token;
        AppHandle app(m_core);
        if (m_callback)
            m_callback(app, std::move(handover.args), std::move(handover.cwd));
        if (host)
            host->pending_activation.reset();
    }

    SecondInstanceCallback m_callback;
    detail::AppCore* m_core = nullptr;
    platform::OwnedFd m_lock;
    platform::OwnedFd m_listener;
    guint m_listen_source = 0;
    std::map<guint, std::unique_ptr<Connection>> m_connections;
};

} // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}

} // namespace ws
