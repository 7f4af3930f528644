// The navigation handler's wiring: WebKit's policy decisions, load events and the reports of
// the guard's web-process extension, translated for NavigationState and back.
#include "navigation_messages.h"
#include "navigation_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "web_host.h"

#include <string>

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
// then finds it allowed.
void load_allowed(WindowRecord& record, const std::string& target) {
    if (record.destroyed)
        return;
    approve(record, target);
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
void load_if_allowed(WindowRecord& record, NavigationStep step, const std::string& target) {
    switch (step) {
    case NavigationStep::Proceed:
        load_allowed(record, target);
        break;
    case NavigationStep::Ask:
        if (ask_handler(record, target))
            load_allowed(record, target);
        break;
    case NavigationStep::Refuse:
    case NavigationStep::Ignore:
        break;
    }
}

void on_new_window_request(WindowRecord& record, const std::string& target) {
    load_if_allowed(record, record.navigation.on_new_window(target), target);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto& record = *static_cast<WindowRecord*>(data);
    const std::string target = request_uri(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Never a second window: an allowed address loads in this one.
        webkit_policy_decision_ignore(decision);
        on_new_window_request(record, target);
        return TRUE;
    }
    // Before the first page is shown there is no frame: the navigation is the main frame's.
    // An address the engine cannot load (mailto:, an unknown scheme) is asked here too, from
    // whichever frame: the engine would only stop the page's requests and fail.
    const bool ask_here = record.committed_uri.empty() || same_origin(target, record.committed_uri) ||
                          !loaded_by_engine(target);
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
    on_new_window_request(*static_cast<WindowRecord*>(data), request_uri(action));
    return nullptr;
}

// The extension's report of a main-frame navigation that it stopped before anything left.
gboolean on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!name || std::string_view(name) != navigation_stopped_message || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
        return FALSE;
    const std::string target = g_variant_get_string(parameters, nullptr);
    load_if_allowed(record, record.navigation.on_main_frame_stopped(target), target);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    switch (load_event) {
    case WEBKIT_LOAD_STARTED: {
        record.load_committed = false;
        const char* uri = webkit_web_view_get_uri(view);
        record.navigation.on_load_started(uri ? uri : "");
        break;
    }
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED: {
        const char* uri = webkit_web_view_get_uri(view);
        record.committed_uri = uri ? uri : "";
        record.load_committed = true;
        record.navigation.on_committed(record.committed_uri);
        reset_page_listeners(record);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        record.load_committed = true;
        break;
    }
}

// A main-frame load that failed: stopped by the guard (the page stays, without the engine's
// error page), or given up by the engine before any request (an address it cannot load, such
// as mailto:), which is still put to the handler.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const std::string target = failing_uri ? failing_uri : "";
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    switch (record.navigation.on_load_failed(target, cancelled)) {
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

// The window's navigation events (window.navigation), off by default in this engine: the
// guard's module stops the top page's own navigations with them before anything is loaded.
void enable_navigation_events(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "NavigationAPI")
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

} // namespace

void attach_navigation_guard(WindowRecord& record) {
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
    if (auto opened = platform::open_read(module); !opened)
        return fail("the navigation guard's module for the web engine cannot be read: " + module +
                    ": " + opened.error().describe());
    return {};
}

} // namespace ws::detail
