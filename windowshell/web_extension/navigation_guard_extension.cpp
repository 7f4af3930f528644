// The navigation guard's part in the web process, where the engine knows which frame loads
// what: a main-frame navigation to a web address that the window has not allowed ahead is
// stopped before its request is sent and reported to the window, which puts it to the
// navigation handler and loads it again when allowed. Frames are left alone.
//
// Loaded by the engine into each web process; it is our code in the page's process, so it
// takes no word from the page: only the window's messages approve an address.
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
    std::multiset<std::string> approved; // by the window, each good for one load
    std::string main_request;            // the main frame's last request that went out
    WebKitScriptWorld* world = nullptr;  // for stopping a load without the page's scripts
};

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

// Stops the main frame's load as the page's stop() would, from a world of our own.
void stop_main_frame(WebKitWebPage* page, PageGuard& guard) {
    // Deprecated for site isolation, where the main frame may live in another process; the
    // engine here keeps a page's frames in one process, and this frame is the one loading.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
    JSCContext* context = frame ? webkit_frame_get_js_context_for_script_world(frame, guard.world) : nullptr;
    if (!context)
        return;
    JSCValue* result = jsc_context_evaluate(context, "window.stop()", -1);
    if (result)
        g_object_unref(result);
    g_object_unref(context);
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
    if (take_approval(guard, address)) {
        guard.main_request = address;
        return FALSE;
    }
    stop_main_frame(page, guard);
    report_stopped(page, address);
    return TRUE; // cancelled: nothing is sent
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

void forget_guard(gpointer data) {
    auto* guard = static_cast<PageGuard*>(data);
    g_object_unref(guard->world);
    delete guard;
}

constexpr const char* guard_key = "tw-navigation-guard";

[[maybe_unused]] void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* guard = new PageGuard;
    guard->world = webkit_script_world_new();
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
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
#endif
}
