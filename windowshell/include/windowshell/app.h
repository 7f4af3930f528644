// The application: builder, managed state, run loop, exit request and events to pages.
// Built and run on the process's main thread; the GTK main loop lives on that thread.
#pragma once

#include "windowshell/context.h"
#include "windowshell/error.h"
#include "windowshell/events.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ws {

namespace detail {
struct AppCore;
}

class Invoke;
class Window;

// Per-user folders and the resource folder, keyed by the application's identifier.
class PathResolver {
public:
    explicit PathResolver(const detail::AppCore* core) : m_core(core) {}
    // The folder of the running program's file, links resolved.
    Result<std::string> resource_dir() const;
    // $XDG_DATA_HOME (absolute) or $HOME/.local/share, joined with the identifier.
    Result<std::string> app_data_dir() const;
    // $XDG_STATE_HOME (absolute) or $HOME/.local/state, joined with the identifier and "logs".
    Result<std::string> app_log_dir() const;

private:
    const detail::AppCore* m_core;
};

// A cheap, copyable handle to the running application.
class AppHandle {
public:
    explicit AppHandle(detail::AppCore* core) : m_core(core) {}

    // Managed state: at most one value per type, kept until the process ends. A second value
    // of a type is discarded and the first stays; answers whether the value was stored.
    template <class T>
    bool manage(std::unique_ptr<T> value) const {
        return manage_erased(typeid(T), std::shared_ptr<void>(std::move(value)));
    }
    template <class T>
    T* try_state() const {
        return static_cast<T*>(state_erased(typeid(T)));
    }
    // Fatal when no value of the type is managed.
    template <class T>
    T& state() const {
        T* value = try_state<T>();
        if (!value)
            fatal("state not managed for type " + std::string(typeid(T).name()));
        return *value;
    }

    // Delivers the event with its JSON payload to every listener in every page.
    Result<> emit(std::string_view event, std::string_view json_payload) const;

    // Asks the loop to end with this exit code. The exit-requested run event comes first.
    void exit(int code) const;

    // True once the process has been asked to end (SIGTERM, SIGINT, SIGHUP): the loop ends at
    // its next turn as on a close, and the process then ends by that signal. A set-up hook
    // that waits long asks this and returns early.
    bool end_requested() const;
    // Sleeps up to `duration`; answers false, early, once the process has been asked to end.
    bool sleep_unless_end_requested(std::chrono::milliseconds duration) const;

    // The window with its web view of that label.
    std::optional<Window> get_webview_window(std::string_view label) const;

    // Starts the web engine (its context, its network process) ahead of the first window, so
    // that it starts while the caller waits for what that window will show; makes no window.
    // Without it the first window starts the engine. Main thread only; once is enough.
    void prepare_web_engine() const;

    PathResolver path() const { return PathResolver(m_core); }

    detail::AppCore* core() const { return m_core; }

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    void* state_erased(std::type_index type) const;

    detail::AppCore* m_core;
};

using SetupHook = std::function<Result<>(AppHandle&)>;
using CommandDispatcher = std::function<bool(Invoke&)>;
using RunCallback = std::function<void(AppHandle&, RunEvent&)>;

// A plug-in sees the build (setup) and every run event before the run callback does. Its
// setup runs before the display is opened and before the shell's windows and web views
// exist: it must need neither.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Result<> setup(AppHandle& app) {
        (void)app;
        return {};
    }
    virtual void on_run_event(AppHandle& app, RunEvent& event) {
        (void)app;
        (void)event;
    }
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;

    // Runs the loop: the set-up hook once when ready, then events until the exit; ends the
    // process with the loop's exit code (0 when the exit came without a code).
    [[noreturn]] void run(RunCallback callback) &&;

private:
    friend class Builder;
    explicit App(std::unique_ptr<detail::AppCore> core);
    std::unique_ptr<detail::AppCore> m_core;
};

class Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    ~Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandDispatcher dispatcher);
    Builder& setup(SetupHook hook);

    // Creates the event loop on the calling thread (fatal on any thread but the main one):
    // sets up the plug-ins added here, then opens the display and makes the shell's own parts.
    Result<App> build(AppContext context) &&;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandDispatcher m_dispatcher;
    SetupHook m_setup;
};

} // namespace ws
