// One running copy per user session: the first start holds a flock on a file in the user's
// runtime folder (or, without one that is the user's alone, in a private folder of the user's
// state folder) and listens on a socket beside it; a later start hands over its working
// folder, arguments and activation token there and ends with code 0 during its build.
#include "windowshell/single_instance.h"

#include "handover.h"
#include "handover_client.h"
#include "handover_server.h"
#include "user_folders.h"
#include "web_host.h"

#include "platform/ipc.h"
#include "platform/system.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace ws {

namespace {

using namespace std::chrono_literals;

// How long a later start looks for the running copy and waits for its acknowledgement.
constexpr auto handover_deadline = 2s;
// Later starts waiting in the listener's queue while the loop is busy.
constexpr int listen_backlog = 64;

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<> setup(AppHandle& app) override {
        m_core = app.core();
        const std::string& identifier = m_core->context.settings.identifier;
        detail::AppFolders folders = detail::app_folders(identifier, detail::folder_environment());
        // In a runtime folder that others may write, another user could take the lock first
        // and be handed every later start; such a folder is passed over for the private one.
        std::optional<platform::FileDescriptor> runtime_folder;
        if (folders.runtime) {
            auto opened = platform::open_user_only_folder(*folders.runtime);
            if (opened) {
                runtime_folder = std::move(*opened);
            } else {
                platform::write_stderr(detail::runtime_folder_warning(*folders.runtime, opened.error()));
                folders.runtime.reset();
            }
        }
        const auto place = detail::instance_place(identifier, folders, platform::host_name());
        if (!place)
            return fail("no folder for the instance lock: neither a private $XDG_RUNTIME_DIR, $XDG_STATE_HOME "
                        "nor $HOME names an absolute folder");
        auto folder = runtime_folder ? platform::Result<platform::FileDescriptor>(std::move(*runtime_folder))
                                     : platform::open_private_folder(place->folder);
        if (!folder)
            return fail("cannot use the instance folder " + place->folder + ": " + folder.error().describe());
        auto lock = platform::try_lock_file(*folder, place->lock_name);
        if (!lock)
            return fail("cannot take the instance lock " + place->folder + "/" + place->lock_name + ": " +
                        lock.error().describe());
        if (lock->held_elsewhere) {
            hand_over(*folder, place->socket_name);
            platform::exit_process_now(0);
        }
        m_lock = std::move(lock->fd);
        auto listener = platform::listen_unix(*folder, place->socket_name, listen_backlog);
        if (!listener)
            return fail("cannot listen for later starts on " + place->folder + "/" + place->socket_name + ": " +
                        listener.error().describe());
        m_server = std::make_unique<detail::HandoverServer>(
            std::move(*listener), [this](detail::Handover handover) { deliver(std::move(handover)); });
        return {};
    }

private:
    // A later start: hand over to the running copy. Whatever happens, the caller then ends the
    // process with code 0; a hand-over that was not acknowledged is not passed off as done.
    static void hand_over(const platform::FileDescriptor& folder, const std::string& socket_name) {
        detail::Handover handover;
        handover.cwd = platform::current_dir().value_or(std::string());
        handover.args = platform::own_arguments();
        handover.activation_token = detail::pick_activation_token(platform::env_var("XDG_ACTIVATION_TOKEN"),
                                                                  platform::env_var("DESKTOP_STARTUP_ID"));
        const auto outcome =
            detail::send_handover(folder, socket_name, detail::encode_handover(handover), handover_deadline);
        if (outcome != detail::HandoverOutcome::Taken)
            platform::write_stderr("a running copy holds the single-instance lock but did not answer the "
                                   "hand-over in time\n");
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
    platform::FileDescriptor m_lock;
    std::unique_ptr<detail::HandoverServer> m_server;
};

} // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}

} // namespace ws
