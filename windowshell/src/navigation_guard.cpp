// The navigation handler's wiring: WebKit's policy decisions, load events and the reports of
// the guard's web-process extension, translated for NavigationState and back; the way back to
// the back end's page (PageKeeper) after a commit the window had no say about or the end of
// its web process.
#include "navigation_guard_token.h"
#include "navigation_messages.h"
#include "navigation_state.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/system.h"
#include "web_host.h"

#include <cstring>
#include <optional>
#include <string>

#include <gmodule.h>

namespace ws::detail {

namespace {

// Beside the program: the extension that the engine loads into each web process.
constexpr std::string_view extension_folder = "web-extensions";
constexpr std::string_view extension_module = TARNWICK_NAVIGATION_GUARD_MODULE;

// Puts a main-frame target to the navigation handler; no handler lets everything through and
// a target that does not parse is refused.
bool ask_handler(WindowRecord& record, const std::string& target) {
    bool allowed = true;
    if (record.on_navigation) {
        auto parsed = url::parse(target);
        NavigationHandler handler = record.on_navigation; // the handler may replace itself
        allowed = parsed && handler(*parsed);
    }
    record.navigation.record_verdict(target, allowed);
    return allowed;
}

// Tells the web process that the main frame may send its request for the address.
void approve(WindowRecord& record, const std::string& target) {
    WebKitUserMessage* message =
        webkit_user_message_new(navigation_approve_message, g_variant_new_string(target.c_str()));
    webkit_web_view_send_message_to_page(record.view, message, nullptr, nullptr, nullptr);
}

// Loads an allowed target again after the web process stopped it (or in place of a new
// window); the web process hears first that it is allowed, and the load's policy decision
// then finds it allowed. A new window's request is loaded as it was made (a form's method
// and body with it).
void load_allowed(WindowRecord& record, const std::string& target, WebKitURIRequest* request = nullptr) {
    if (record.destroyed)
        return;
    approve(record, target);
    if (request)
        webkit_web_view_load_request(record.view, request);
    else
        webkit_web_view_load_uri(record.view, target.c_str());
}

bool same_origin(const std::string& target, const std::string& page) {
    auto to = url::parse(target);
    auto from = url::parse(page);
    return to && from && to->origin() != "null" && to->origin() == from->origin();
}

bool loaded_by_engine(const std::string& target) {
    auto parsed = url::parse(target);
    return !parsed || parsed->scheme() == own_scheme || engine_loads_scheme(parsed->scheme());
}

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// A navigation that did not go ahead by itself (a new-window request, a stopped main-frame
// load): loaded here when the state allows it or the handler does.
void load_if_allowed(WindowRecord& record, NavigationStep step, const std::string& target,
                     WebKitURIRequest* request = nullptr) {
    switch (step) {
    case NavigationStep::Proceed:
        load_allowed(record, target, request);
        break;
    case NavigationStep::Ask:
        if (ask_handler(record, target))
            load_allowed(record, target, request);
        break;
    case NavigationStep::Refuse:
    case NavigationStep::Ignore:
        break;
    }
}

void on_new_window_request(WindowRecord& record, WebKitNavigationAction* action) {
    const std::string target = request_uri(action);
    load_if_allowed(record, record.navigation.on_new_window(target), target,
                    action ? webkit_navigation_action_get_request(action) : nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto& record = *static_cast<WindowRecord*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string target = request_uri(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Never a second window: an allowed address loads in this one.
        webkit_policy_decision_ignore(decision);
        on_new_window_request(record, action);
        return TRUE;
    }
    // Before the first page is shown there is no frame: the navigation is the main frame's.
    // While a page the window refused is shown, the way back to the good page is asked too. An
    // address the engine cannot load (mailto:, an unknown scheme) is asked here too, from
    // whichever frame: the engine would only stop the page's requests and fail.
    const bool ask_here = record.committed_uri.empty() || same_origin(target, record.committed_uri) ||
                          same_origin(target, record.keeper.last_good()) || !loaded_by_engine(target);
    switch (record.navigation.on_policy(target, ask_here)) {
    case NavigationStep::Ignore:
        return FALSE;
    case NavigationStep::Ask:
        if (!ask_handler(record, target)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        [[fallthrough]];
    case NavigationStep::Proceed:
        approve(record, target);
        webkit_policy_decision_use(decision);
        return TRUE;
    case NavigationStep::Refuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    on_new_window_request(*static_cast<WindowRecord*>(data), action);
    return nullptr;
}

// The target stopped within the load that has just ended, put to the handler now, on the page
// that stays.
void ask_stopped_in_load(WindowRecord& record) {
    if (auto stopped = std::exchange(record.stopped_in_load, std::nullopt))
        load_if_allowed(record, NavigationStep::Ask, *stopped);
}

// The extension's reports: it guards the page (with its build token), or it stopped a
// main-frame navigation before anything left.
gboolean on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!name || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
        return FALSE;
    const std::string text = g_variant_get_string(parameters, nullptr);
    if (std::string_view(name) == navigation_ready_message) {
        // A module of another build does not count: the window keeps refusing by itself.
        if (text == TARNWICK_NAVIGATION_GUARD_TOKEN)
            record.navigation.on_module_ready();
        return TRUE;
    }
    if (std::string_view(name) != navigation_stopped_message)
        return FALSE;
    const NavigationStep step = record.navigation.on_main_frame_stopped(text);
    // Stopped within a load the engine started (a redirect, a navigation sent by a frame of
    // another origin): as that load ends, the engine may put about:blank in place of the page,
    // which would lose the announcement; asked once the load has failed or committed.
    if (step == NavigationStep::Ask && record.main_load_pending) {
        ask_stopped_in_load(record); // one stopped earlier in the same load is not dropped
        record.stopped_in_load = text;
        return TRUE;
    }
    load_if_allowed(record, step, text);
    return TRUE;
}

// Back to the last good page: back through the history when it is the entry before (the
// engine restores it with its state when it kept it), else loaded again.
void return_to_good_page(WindowRecord& record) {
    WebKitBackForwardListItem* back =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(record.view));
    const char* back_uri = back ? webkit_back_forward_list_item_get_uri(back) : nullptr;
    const ReturnWay way =
        record.keeper.way_back(back_uri ? std::optional<std::string_view>(back_uri) : std::nullopt);
    if (way == ReturnWay::Back)
        webkit_web_view_go_back(record.view);
    else
        webkit_web_view_load_uri(record.view, record.keeper.last_good().c_str());
}

// The page was replaced by an address the window had no say about before (the engine commits
// it first): the window goes back to the last good page and puts the address to the handler
// there, where the page can hear the announcement. `announce` is false for an address that
// was refused (and announced) already.
void refuse_after_the_fact(WindowRecord& record, const std::string& address, bool announce) {
    record.return_listeners = record.previous_listeners;
    if (announce)
        record.refusal_to_announce = address;
    // Not from within the engine's report of the load that is being replaced.
    later_with_window(&record.host->core, record.label, return_to_good_page);
}

// The window is back on a good page: the page's listeners (when it came back from the engine's
// back-forward cache it does not listen again) and the refused address, announced to it.
void announce_after_return(WindowRecord& record) {
    if (auto listeners = std::exchange(record.return_listeners, std::nullopt))
        for (auto& [event, ids] : *listeners)
            record.listeners[event].insert(ids.begin(), ids.end());
    auto refused = std::exchange(record.refusal_to_announce, std::nullopt);
    if (!refused)
        return;
    record.holding_events = true;
    const bool allowed = ask_handler(record, *refused);
    record.holding_events = false;
    if (allowed)
        load_allowed(record, *refused);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    switch (load_event) {
    case WEBKIT_LOAD_STARTED: {
        ask_stopped_in_load(record); // its load gave way to this one
        record.main_load_pending = true;
        record.load_committed = false;
        const char* uri = webkit_web_view_get_uri(view);
        record.navigation.on_load_started(uri ? uri : "");
        record.held_events.clear();
        break;
    }
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED: {
        const char* uri = webkit_web_view_get_uri(view);
        record.committed_uri = uri ? uri : "";
        record.load_committed = true;
        record.main_load_pending = false;
        // The page that the stopped load replaced after all hears of it where the window
        // returns (or on this page, when it is a good one).
        auto stopped = std::exchange(record.stopped_in_load, std::nullopt);
        const NavigationStep step = record.navigation.on_commit(
            record.committed_uri, same_origin(record.committed_uri, record.keeper.last_good()));
        record.navigation.on_committed(record.committed_uri);
        record.previous_listeners = record.listeners;
        reset_page_listeners(record);
        switch (step) {
        case NavigationStep::Proceed:
        case NavigationStep::Ignore:
            record.keeper.on_committed(record.committed_uri, true);
            if (stopped)
                record.refusal_to_announce = std::move(stopped);
            announce_after_return(record);
            break;
        case NavigationStep::Ask:
        case NavigationStep::Refuse:
            record.keeper.on_committed(record.committed_uri, false);
            if (stopped)
                refuse_after_the_fact(record, *stopped, true);
            else
                refuse_after_the_fact(record, record.committed_uri, step == NavigationStep::Ask);
            break;
        }
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        record.load_committed = true;
        record.main_load_pending = false;
        break;
    }
}

// A main-frame load that failed: stopped by the guard (the page stays, without the engine's
// error page), or given up by the engine before any request (an address it cannot load, such
// as mailto:), which is still put to the handler.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent load_event, gchar* failing_uri, GError* error,
                        gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const std::string target = failing_uri ? failing_uri : "";
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (load_event != WEBKIT_LOAD_COMMITTED)
        record.main_load_pending = false;
    const NavigationStep step = record.navigation.on_load_failed(target, cancelled);
    // Not from within the engine's report of the failure: an allowed target is loaded then.
    if (record.stopped_in_load)
        later_with_window(&record.host->core, record.label, ask_stopped_in_load);
    // Failed after its commit for another address than the committed one: the engine refused
    // a redirect's target (data:, about:) and shows an empty document at the redirecting
    // address in place of the page.
    if (load_event == WEBKIT_LOAD_COMMITTED && !cancelled && !target.empty() &&
        target != record.committed_uri &&
        (step == NavigationStep::Ask || step == NavigationStep::Refuse)) {
        record.keeper.on_failed_after_commit();
        refuse_after_the_fact(record, target, step == NavigationStep::Ask);
        return TRUE;
    }
    switch (step) {
    case NavigationStep::Refuse:
        return TRUE;
    case NavigationStep::Ask:
        return ask_handler(record, target) ? FALSE : TRUE;
    case NavigationStep::Proceed:
    case NavigationStep::Ignore:
        return FALSE;
    }
    return FALSE;
}

// Same-document navigations (fragment, history API) change the address without a load; they
// never leave the origin, so only a same-origin address is taken over.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !record.load_committed)
        return;
    if (same_origin(uri, record.committed_uri))
        record.committed_uri = uri;
}

// The folder the engine loads the guard's module from: web-extensions/ beside the program.
Result<std::string> extension_folder_path() {
    auto folder = program_folder();
    if (!folder)
        return std::unexpected(folder.error());
    return platform::join_path(*folder, extension_folder);
}

void on_initialize_extensions(WebKitWebContext* context, gpointer) {
    if (auto folder = extension_folder_path())
        webkit_web_context_set_web_extensions_directory(context, folder->c_str());
}

std::string termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "ended by the program";
    }
    return "reason " + std::to_string(static_cast<int>(reason));
}

// The page's web process is gone (killed, crashed, or ended by the engine, which does so for
// a redirect to file:): the last good page is loaded again in a new one, whose guard has to
// report before foreign targets are left to it. A web process that keeps ending is not
// started again and again: past the budget the window is left as it is.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    record.navigation.on_web_process_ended();
    record.main_load_pending = false;
    // Heard on the page loaded again.
    if (auto stopped = std::exchange(record.stopped_in_load, std::nullopt))
        record.refusal_to_announce = std::move(stopped);
    const std::string said = "[" + record.host->core.context.settings.product_name + "] the page's web process ended (" +
                             termination_text(reason) + ")";
    if (!record.restarts.take(platform::monotonic_now())) {
        platform::write_stderr(said + " " + std::to_string(record.restarts.limit() + 1) + " times within " +
                               std::to_string(record.restarts.window().count()) +
                               " s; the window is left as it is\n");
        return;
    }
    const std::string address = record.keeper.last_good();
    platform::write_stderr(said + "; loading " + address + " again\n");
    webkit_web_view_load_uri(view, address.c_str());
}

// The window's navigation events (window.navigation), off by default in this engine: the
// guard's module stops the top page's own navigations with them before anything is loaded.
void enable_navigation_events(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "NavigationAPI") {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            break;
        }
    }
    webkit_feature_list_unref(features);
}

} // namespace

void attach_navigation_guard(WindowRecord& record) {
    g_signal_connect(record.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &record);
    enable_navigation_events(webkit_web_view_get_settings(record.view));
    g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), &record);
    g_signal_connect(record.view, "load-failed", G_CALLBACK(on_load_failed), &record);
    g_signal_connect(record.view, "notify::uri", G_CALLBACK(on_uri_changed), &record);
    g_signal_connect(record.view, "decide-policy", G_CALLBACK(on_decide_policy), &record);
    g_signal_connect(record.view, "create", G_CALLBACK(on_create), &record);
    g_signal_connect(record.view, "user-message-received", G_CALLBACK(on_page_message), &record);
}

void load_navigation_guard_extension(WebKitWebContext* context) {
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_extensions),
                     nullptr);
}

// Without its module the guard could not stop a main-frame request before it is sent, so a
// window is not built without it.
Result<> check_navigation_guard_module() {
    auto folder = extension_folder_path();
    if (!folder)
        return std::unexpected(folder.error());
    const std::string module = platform::join_path(*folder, extension_module);
    const std::string said = "the navigation guard's module for the web engine ";
    if (auto opened = platform::open_read(module); !opened)
        return fail(said + "cannot be read: " + module + ": " + opened.error().describe());
    // Loaded here as the web process's loader will load it (the same libraries are already in
    // this process), which shows what opening the file cannot: that it is a library at all, that
    // it is the guard's, and of this build. Its entry point is not run here.
    GModule* loaded = g_module_open(module.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!loaded) {
        std::string reason = g_module_error();
        if (reason.starts_with(module + ": "))
            reason.erase(0, module.size() + 2);
        return fail(said + "cannot be loaded: " + module + ": " + reason);
    }
    gpointer entry = nullptr;
    gpointer token = nullptr;
    const bool is_guard = g_module_symbol(loaded, "webkit_web_extension_initialize", &entry) &&
                          g_module_symbol(loaded, navigation_token_symbol, &token) && token;
    constexpr std::string_view ours = TARNWICK_NAVIGATION_GUARD_TOKEN;
    const bool this_build =
        is_guard && strnlen(static_cast<const char*>(token), ours.size() + 1) == ours.size() &&
        std::memcmp(token, ours.data(), ours.size()) == 0;
    g_module_close(loaded);
    if (!is_guard)
        return fail(said + "is not the navigation guard's module: " + module +
                    " has no web-engine entry point or no build token");
    if (!this_build)
        return fail(said + "is from another build of the program: " + module);
    return {};
}

} // namespace ws::detail
