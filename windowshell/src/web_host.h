// The web host: the shared WebKit context, the windows with their web views, the per-run
// call key and the page bridge's bookkeeping. Main thread only.
#pragma once

#include "app_core.h"
#include "navigation_state.h"
#include "page_keeper.h"
#include "windowshell/window.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ws::detail {

// Scheme of the window shell's own pages: tarnwick://localhost/<path>.
inline constexpr std::string_view own_scheme = "tarnwick";
// Name of the script-message handler and of the page's global object.
inline constexpr std::string_view bridge_name = "tarnwick";

// The last primary press in a web view, for a window-manager move started by the page.
struct PointerPress {
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = 0;
};

struct DragState {
    std::vector<std::string> paths; // of the drag in progress, once its data arrived
    bool data_requested = false;
    bool dropping = false;
    bool leave_pending = false;
    double x = 0, y = 0;
};

struct WindowRecord {
    WebHost* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    NavigationHandler on_navigation;
    std::vector<WindowEventHandler> handlers;
    std::optional<PointerPress> last_press;
    DragState drag;
    // Address of the document that is shown: set when a load commits and on same-document
    // navigations; the access check uses it, not the provisional address of a pending load.
    std::string committed_uri;
    bool load_committed = true;
    NavigationState navigation;
    // event name -> listener ids admitted for the current document
    using Listeners = std::map<std::string, std::set<std::uint64_t>, std::less<>>;
    Listeners listeners;
    // Getting back to the back end's page after it was replaced behind the window's back or
    // its web process ended. The listeners of the page before the last commit go with the
    // window back to it: restored from the engine's back-forward cache, the page does not
    // listen again.
    PageKeeper keeper{std::string()};
    RestartBudget restarts{3, std::chrono::seconds(60)};
    Listeners previous_listeners;
    std::optional<Listeners> return_listeners;
    // A refused address to announce once the window is back on a good page.
    std::optional<std::string> refusal_to_announce;
    // A main-frame load has started and not yet committed or failed.
    bool main_load_pending = false;
    // A target the web process stopped during that load, put to the handler once the load
    // has ended: the engine may still replace the page as the stopped load ends.
    std::optional<std::string> stopped_in_load;
    // While set, events to this window are held until the page has heard them: an event that
    // no listener of the document heard waits for the document's first listener of its name
    // (a page loaded again listens only after it has loaded); dropped when a load starts.
    struct HeldEvent {
        std::uint64_t serial;
        std::string event;
        std::string payload;
    };
    bool holding_events = false;
    std::vector<HeldEvent> held_events;
    std::uint64_t next_held_serial = 0;
    // Last reported geometry, to report only changes.
    gint width = -1, height = -1, x = G_MININT, y = G_MININT;
    gint scale = 0;
    // A maximise or restore asked of the window manager and not yet confirmed, with the time
    // of the request: state reads after the request see it done, as callers rely on.
    std::optional<bool> pending_maximized;
    std::chrono::steady_clock::time_point pending_since{};
    bool destroyed = false;
    GtkCssProvider* background_css = nullptr;
};

struct WebHost {
    AppCore& core;
    WebKitWebContext* context = nullptr; // made with the first web view
    std::string call_key;
    std::string bridge_script; // with the call key in it
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows;
    // A web view made ahead of the first window, so that the web engine starts while the
    // program gets ready; the first window takes it.
    WebKitWebView* spare_view = nullptr;
    WebKitUserContentManager* spare_content = nullptr;
    // Activation token (or empty for "now") of a later start, used by the next present.
    std::optional<std::string> pending_activation;
    bool shutting_down = false;

    explicit WebHost(AppCore& owner) : core(owner) {}

    WindowRecord* find(std::string_view label) {
        auto found = windows.find(label);
        return found == windows.end() ? nullptr : found->second.get();
    }
};

// Maximised as last asked for (while the window manager has not answered yet) or as it is.
bool is_maximized_now(WindowRecord& record);
void request_maximized(WindowRecord& record, bool maximized);

// Gives the event to the window's handlers, then to the run callback.
void dispatch_window_event(WindowRecord& record, const WindowEvent& event);
// Runs the step on a later turn of the loop with the window of that label, if it is still there.
void later_with_window(AppCore* core, std::string label, void (*step)(WindowRecord&));

// Connects the page bridge (script-message handler, user scripts) to a web view's manager.
void attach_bridge(WindowRecord& record);
// Forgets listeners of the previous document.
void reset_page_listeners(WindowRecord& record);
// Hands the events held for the page to its listener of that event, which it has just added.
void deliver_held_events(WindowRecord& record, std::string_view event);
// Connects native file-drop handling to the web view.
void attach_drops(WindowRecord& record);
// Connects the navigation handler to the web view's policy decisions and load events.
void attach_navigation_guard(WindowRecord& record);
// Has the context load the navigation guard's extension (beside the program) into its web
// processes.
void load_navigation_guard_extension(WebKitWebContext* context);
// Whether the guard's module is where the engine will look for it.
Result<> check_navigation_guard_module();
// Registers the own-page scheme on the context.
void register_own_scheme(WebHost& host);

// Makes the web context and the spare web view and starts the network process; no window
// exists yet. Does nothing once a window exists.
void prepare_web_engine(WebHost& host);

// A new web view of the host's context with its own content manager (the spare one when
// there is one).
WebKitWebView* take_web_view(WebHost& host, WebKitUserContentManager** content);

// The web host of the application, or null before the build made it.
WebHost* web_host_of(AppCore& core);

} // namespace ws::detail
