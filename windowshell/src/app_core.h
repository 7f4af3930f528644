// The application's shared core: what the builder collected, the managed state, the run
// loop's exit bookkeeping and the web host (windows, web views, page bridge).
#pragma once

#include "windowshell/app.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace ws::detail {

// Windows, web views and the page bridge; lives in web_host.cpp.
struct WebHost;
struct WebHostDeleter {
    void operator()(WebHost* host) const;
};
using WebHostPtr = std::unique_ptr<WebHost, WebHostDeleter>;

struct AppCore;

// Made during the build, after the plug-ins are set up and GTK is initialised; fails only
// when the system gives no random bytes for the page bridge's call key.
Result<WebHostPtr> make_web_host(AppCore& core);
// The folder the running program lies in: its resources, and the web engine's extensions in
// web-extensions/ there.
Result<std::string> program_folder();
// Delivers an event with its JSON payload to every listener in every page.
Result<> emit_to_pages(WebHost& host, std::string_view event, std::string_view json_payload);

struct AppCore {
    AppContext context;
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandDispatcher dispatcher;
    SetupHook setup;
    RunCallback run_callback;

    std::mutex state_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;

    WebHostPtr web;

    // Exit bookkeeping: the loop ends with the code of the exit request that ended it, or by
    // the signal that asked for it.
    bool loop_running = false;
    bool loop_ended = false;
    int exit_code = 0;
    std::optional<int> ending_signal;

    // Hands a run event to every plug-in, then to the run callback (main thread only).
    void deliver(RunEvent& event);
    // Delivers the exit-requested event and, unless a handler prevents it, ends the loop;
    // answers whether it did. `code` is none when the shell itself asks because no window is
    // left.
    bool request_exit(std::optional<int> code);
    // The process was asked to end by `signal`: an exit request with code 128 + signal; once
    // it has ended the loop, the process ends by that signal after the exit event.
    void request_exit_by_signal(int signal);
    // Window events reach the run callback too, after the window's own handler.
    void deliver_window_event(std::string_view label, const WindowEvent& event);
};

} // namespace ws::detail
