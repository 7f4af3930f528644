// The navigation guard's part in the web process, where the engine knows which frame loads
// what. Two stops, both reported to the window, which puts the address to the navigation
// handler and loads it itself when allowed:
// - a navigation that the top page starts itself (link, location, form, refresh, timers) to
//   anything but its own origin's web addresses is cancelled through the top window's
//   navigate event, before the engine starts to load it: the page, its requests in flight and
//   its script state stay as they were, whatever the scheme (about:, data:, file:, mailto:, …);
// - a main-frame request for a web address that the window has not allowed ahead (a redirect,
//   a navigation started from another origin's frame, which the page's navigate event does not
//   see) is cancelled before it is sent.
// Frames are left alone.
//
// Loaded by the engine into each web process; it is our code in the page's process, so it
// takes no word from the page: only the window's messages approve an address, and the
// navigate listener lives in a script world of its own that the page's scripts never reach.
#include "navigation_guard_token.h"
#include "navigation_messages.h"

#include <set>
#include <string>
#include <string_view>

#include <webkit2/webkit-web-extension.h>

namespace {

using ws::detail::navigation_approve_message;
using ws::detail::navigation_ready_message;
using ws::detail::navigation_stopped_message;

struct PageGuard {
    // By the window, for the main frame's next load; those that load does not use are dropped
    // when it starts, so an approval never outlives the load it was given for.
    std::multiset<std::string> approved;
    std::string main_request; // the main frame's last request that went out
};

constexpr const char* guard_key = "tw-navigation-guard";

// The guard's own script world: the page's scripts see neither its globals nor its listener.
WebKitScriptWorld* guard_world = nullptr;

PageGuard* guard_of(WebKitWebPage* page) {
    return static_cast<PageGuard*>(g_object_get_data(G_OBJECT(page), guard_key));
}

bool take_approval(PageGuard& guard, const std::string& address) {
    auto found = guard.approved.find(address);
    if (found == guard.approved.end())
        return false;
    guard.approved.erase(found);
    return true;
}

void report_stopped(WebKitWebPage* page, const std::string& address) {
    WebKitUserMessage* message = webkit_user_message_new(navigation_stopped_message, g_variant_new_string(address.c_str()));
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// The main frame's document request: the page's address is already the one being loaded
// (set when the main frame's provisional load starts), or it follows the redirect of the
// main frame's last request. Fetch metadata, when the engine adds it, rules out every other
// kind of request.
bool is_main_frame_request(WebKitWebPage* page, const PageGuard& guard, WebKitURIRequest* request,
                           WebKitURIResponse* redirected) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (destination && std::string_view(destination) != "document")
        return false;
    const char* uri = webkit_uri_request_get_uri(request);
    const char* page_uri = webkit_web_page_get_uri(page);
    if (uri && page_uri && std::string_view(uri) == page_uri)
        return true;
    const char* from = redirected ? webkit_uri_response_get_uri(redirected) : nullptr;
    return from && !guard.main_request.empty() && guard.main_request == from;
}

bool has_web_scheme(std::string_view address) {
    return address.starts_with("http:") || address.starts_with("https:");
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                         gpointer data) {
    auto& guard = *static_cast<PageGuard*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string address = uri ? uri : "";
    // Only web addresses leave the machine; the engine refuses the main frame other schemes
    // (file:, data:) itself, and the window asks about those when their load fails.
    if (!has_web_scheme(address) || !is_main_frame_request(page, guard, request, redirected))
        return FALSE;
    const bool approved = take_approval(guard, address);
    if (!redirected)
        guard.approved.clear(); // a new main-frame load: what earlier approvals were for is over
    if (approved) {
        guard.main_request = address;
        return FALSE;
    }
    // Cancelled here, the load ends as failed and the page that is shown stays; its own
    // requests in flight were already stopped by the engine as this load started.
    report_stopped(page, address);
    return TRUE; // cancelled: nothing is sent
}

// The top window's navigate event, for the navigations that its own page starts. Same-document
// ones (fragments, the history API) and history traversals stay within the shown document's
// history; web addresses of the page's own origin go on to the window's policy decision, which
// asks the handler. Everything else is cancelled before the engine starts to load it, unless
// the window has allowed it (its own load of an address the handler allowed).
constexpr const char* navigate_listener = R"(
navigation.addEventListener('navigate', (event) => {
    if (!event.cancelable || event.destination.sameDocument || event.navigationType === 'traverse')
        return;
    const address = event.destination.url;
    let target = null;
    try {
        target = new URL(address);
    } catch {
    }
    if (target && (target.protocol === 'http:' || target.protocol === 'https:') && target.origin === location.origin)
        return;
    if (twNavigationGuardStops(address))
        event.preventDefault();
});
)";

// Called from the listener: whether the navigation is stopped (and then reported).
gboolean on_page_navigates(const char* address, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!page)
        return TRUE;
    PageGuard* guard = guard_of(page);
    const std::string target = address ? address : "";
    const bool stop = !guard || !guard->approved.contains(target);
    if (stop)
        report_stopped(page, target);
    g_object_unref(page);
    return stop;
}

void forget_page_ref(gpointer data) {
    auto* ref = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(ref);
    delete ref;
}

// A new document in a frame (the page's own world is cleared for each): the top one gets the
// listener in the guard's world before any of the page's scripts run. Only the top window: a
// listener in frames would stop their own navigations.
[[maybe_unused]] void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    if (PageGuard* guard = guard_of(page))
        guard->approved.clear(); // the main frame shows a new document: earlier approvals are spent
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard_world);
    if (!context)
        return;
    auto* page_ref = new GWeakRef;
    g_weak_ref_init(page_ref, page);
    JSCValue* stops = jsc_value_new_function(context, "twNavigationGuardStops", G_CALLBACK(on_page_navigates),
                                             page_ref, forget_page_ref, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
    jsc_context_set_value(context, "twNavigationGuardStops", stops);
    g_object_unref(stops);
    JSCValue* result = jsc_context_evaluate(context, navigate_listener, -1);
    if (result)
        g_object_unref(result);
    g_object_unref(context);
}

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
    auto& guard = *static_cast<PageGuard*>(data);
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!name || std::string_view(name) != navigation_approve_message || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
        return FALSE;
    guard.approved.emplace(g_variant_get_string(parameters, nullptr));
    return TRUE;
}

void forget_guard(gpointer data) { delete static_cast<PageGuard*>(data); }

[[maybe_unused]] void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* guard = new PageGuard;
    g_object_set_data_full(G_OBJECT(page), guard_key, guard, forget_guard);
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), guard);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), guard);
    // Sent before the page loads anything, so the window hears it before any navigation of
    // this page's.
    WebKitUserMessage* ready =
        webkit_user_message_new(navigation_ready_message, g_variant_new_string(TARNWICK_NAVIGATION_GUARD_TOKEN));
    webkit_web_page_send_message_to_view(page, ready, nullptr, nullptr, nullptr);
}

} // namespace

// The window checks it before it builds a window: a module of another build is not taken.
extern "C" G_MODULE_EXPORT const char tarnwick_navigation_guard_token[] = TARNWICK_NAVIGATION_GUARD_TOKEN;

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
#ifdef TARNWICK_NAVIGATION_GUARD_SILENT
    // A test build: loaded, but guarding nothing, as a web process that runs without the guard.
    (void)extension;
#else
    guard_world = webkit_script_world_new(); // kept for the life of the process
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
#endif
}
