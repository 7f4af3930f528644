// Builder, build, managed state, run loop and exit requests on GTK's main loop.
#include "app_core.h"
#include "engine_rendering.h"
#include "web_host.h"

#include "platform/end_request.h"
#include "platform/main_thread.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <glib-unix.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <gtk/gtk.h>

namespace ws {

namespace detail {

void AppCore::deliver(RunEvent& event) {
    AppHandle handle(this);
    for (auto& plugin : plugins)
        plugin->on_run_event(handle, event);
    if (run_callback)
        run_callback(handle, event);
}

void AppCore::deliver_window_event(std::string_view label, const WindowEvent& event) {
    RunEvent run_event{RunEvent::Window{std::string(label), event}};
    deliver(run_event);
}

bool AppCore::request_exit(std::optional<int> code) {
    if (loop_ended)
        return false;
    bool prevented = false;
    RunEvent event{RunEvent::ExitRequested{code, &prevented}};
    deliver(event);
    if (prevented)
        return false;
    exit_code = code.value_or(0);
    loop_ended = true;
    if (loop_running)
        gtk_main_quit();
    return true;
}

void AppCore::request_exit_by_signal(int signal) {
    if (request_exit(128 + signal))
        ending_signal = signal;
}

} // namespace detail

namespace {

// Runs `work` on the main thread: at once when called there, else queued to the loop.
template <class Work>
void on_main_thread(Work work) {
    if (platform::is_main_thread()) {
        work();
        return;
    }
    auto* boxed = new Work(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<Work*>(data); });
}

// The sanitizer build checks for leaks at a normal exit only; a program that ends by a signal
// is checked here instead, with all of the loop's state released as at an exit. Leaks end it
// with the sanitizer's report and exit code rather than the signal.
void check_leaks_before_ending_by_signal() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace

// AppHandle -----------------------------------------------------------------------------------

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::shared_ptr<void> discarded;
    std::lock_guard lock(m_core->state_lock);
    auto [slot, inserted] = m_core->state.try_emplace(type);
    if (!inserted) {
        discarded = std::move(value); // released after the lock, outside the store
        return false;
    }
    slot->second = std::move(value);
    return true;
}

void* AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(m_core->state_lock);
    auto found = m_core->state.find(type);
    return found == m_core->state.end() ? nullptr : found->second.get();
}

Result<> AppHandle::emit(std::string_view event, std::string_view json_payload) const {
    if (!platform::is_main_thread()) {
        on_main_thread([core = m_core, name = std::string(event), payload = std::string(json_payload)] {
            if (core->web)
                (void)detail::emit_to_pages(*core->web, name, payload);
        });
        return {};
    }
    if (!m_core->web)
        return fail("the web host is not running");
    return detail::emit_to_pages(*m_core->web, event, json_payload);
}

void AppHandle::prepare_web_engine() const {
    if (!platform::is_main_thread())
        fatal("the web engine must be prepared on the main thread");
    if (m_core->web)
        detail::prepare_web_engine(*m_core->web);
}

void AppHandle::exit(int code) const {
    on_main_thread([core = m_core, code] { core->request_exit(code); });
}

bool AppHandle::end_requested() const { return platform::end_request().has_value(); }

bool AppHandle::sleep_unless_end_requested(std::chrono::milliseconds duration) const {
    return platform::sleep_unless_end_requested(duration);
}

// App -----------------------------------------------------------------------------------------

App::App(std::unique_ptr<detail::AppCore> core) : m_core(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(m_core.get()); }

void App::run(RunCallback callback) && {
    detail::AppCore* core = m_core.get();
    core->run_callback = std::move(callback);

    // SIGTERM, SIGINT and SIGHUP end the loop as a close does, so that the exit event stops
    // what the program started; their default action would leave it running. Caught before
    // the set-up hook starts anything. Should that fail, they keep their default action.
    if (auto end_requests = platform::catch_end_requests()) {
        g_unix_fd_add(
            *end_requests, G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                if (auto signal = platform::end_request())
                    static_cast<detail::AppCore*>(data)->request_exit_by_signal(*signal);
                return G_SOURCE_REMOVE; // one request is enough; the descriptor stays readable
            },
            core);
    }

    // Ready: the set-up hook once, to its end, then the ready event.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* app = static_cast<detail::AppCore*>(data);
            SetupHook hook = std::exchange(app->setup, nullptr);
            if (hook) {
                AppHandle handle(app);
                if (auto done = hook(handle); !done)
                    fatal("the set-up hook failed: " + done.error().text);
            }
            RunEvent ready{RunEvent::Ready{}};
            app->deliver(ready);
            return G_SOURCE_REMOVE;
        },
        core, nullptr);

    if (!core->loop_ended) {
        core->loop_running = true;
        gtk_main();
        core->loop_running = false;
    }
    core->loop_ended = true;

    RunEvent exit_event{RunEvent::Exit{}};
    core->deliver(exit_event);

    const int code = core->exit_code;
    const std::optional<int> signal = core->ending_signal;
    m_core.reset();
    std::fflush(nullptr);
    if (signal) {
        check_leaks_before_ending_by_signal();
        platform::end_by_signal(*signal);
    }
    std::exit(code);
}

// Builder -------------------------------------------------------------------------------------

Builder::Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
    m_dispatcher = std::move(dispatcher);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Result<App> Builder::build(AppContext context) && {
    if (!platform::is_main_thread())
        fatal("the window shell must be built on the main thread");

    auto core = std::make_unique<detail::AppCore>();
    core->context = std::move(context);
    core->dispatcher = std::move(m_dispatcher);
    core->setup = std::move(m_setup);

    // The plug-ins added on the builder are set up before the display is opened: a later
    // start of a single-instance program hands over and ends its process in here, and a start
    // from a terminal without a display must still be able to do that.
    core->plugins = std::move(m_plugins);
    AppHandle handle(core.get());
    for (auto& plugin : core->plugins) {
        if (auto done = plugin->setup(handle); !done)
            return fail("plug-in " + std::string(plugin->name()) + ": " + done.error().text);
    }

    // Before the toolkit starts its threads, which may read the environment.
    detail::choose_engine_rendering();
    if (!gtk_init_check(nullptr, nullptr)) {
        const auto display = platform::env_var("DISPLAY");
        return fail(std::string("cannot open the display") +
                    (display ? " \"" + *display + "\"" : std::string(" (DISPLAY is not set)")));
    }
    auto web = detail::make_web_host(*core);
    if (!web)
        return std::unexpected(web.error());
    core->web = std::move(*web);
    return App(std::move(core));
}

} // namespace ws
