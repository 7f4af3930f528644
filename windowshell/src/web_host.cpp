// The web host: one WebKit context for the run, the per-run call key, the page bridge's
// message handler with its access check, and events to pages.
#include "web_host.h"

#include "bridge_protocol.h"
#include "builtin_commands.h"
#include "invoke_core.h"
#include "user_folders.h"
#include "windowshell/access.h"
#include "windowshell/invoke.h"

#include "platform/random.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace ws::detail {

namespace {

// 32 bytes from the system's cryptographic generator, as hex: new every run, and not to be
// worked out by a page from keys it has seen.
Result<std::string> make_call_key() {
    std::array<std::byte, 32> bytes;
    if (auto filled = platform::fill_random(bytes); !filled)
        return fail("cannot make the page bridge's call key: " + filled.error().describe());
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(2 * bytes.size());
    for (const std::byte byte : bytes) {
        key += digits[std::to_integer<unsigned>(byte) >> 4];
        key += digits[std::to_integer<unsigned>(byte) & 0xf];
    }
    return key;
}

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

std::string message_text(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return {};
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

bool is_own_page(const url::Url& page) { return page.scheme() == own_scheme; }

void handle_call(WindowRecord& record, BridgeCall call, std::unique_ptr<InvokeCore> invoke_core) {
    AppCore& core = record.host->core;
    auto page = url::parse(record.committed_uri);
    const bool own = page && is_own_page(*page);
    AccessRequest request{.key = call.command,
                          .window_label = record.label,
                          .webview_label = record.label,
                          .page = page ? &*page : nullptr,
                          .own_page = own};
    Invoke invoke(std::move(invoke_core));
    if (auto admitted = check_access(core.context.access_table, request); !admitted) {
        invoke.reject(admitted.error().text);
        return;
    }
    if (call.command.starts_with(builtin_command_prefix)) {
        run_builtin_command(*record.host, record, invoke);
        return;
    }
    if (!core.dispatcher || !core.dispatcher(invoke)) {
        if (!core.dispatcher)
            invoke.reject(not_found_text(call.command));
        // else: the Invoke's destructor rejects an unanswered call as not found
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    JSCContext* context = jsc_value_get_context(value);
    // The key is checked before anything else: a message without it goes no further.
    auto call = parse_bridge_message(message_text(value), record.host->call_key);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }

    auto invoke_core = std::make_unique<InvokeCore>();
    invoke_core->core = &record.host->core;
    invoke_core->command = call->command;
    invoke_core->args = call->args;
    invoke_core->window_label = record.label;
    invoke_core->webview_label = record.label;
    // The reply may come later than this handler; it keeps the reply and the context alive.
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(context))};
    invoke_core->reply = [pending](bool ok, std::string text) {
        send_reply(pending->reply, pending->context, ok ? reply_ok(text) : reply_error(text));
        webkit_script_message_reply_unref(pending->reply);
        g_object_unref(pending->context);
        delete pending;
    };
    handle_call(record, std::move(*call), std::move(invoke_core));
    return TRUE;
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer) {
    // Errors of an event dispatch are ignored; the result must still be collected.
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value)
        g_object_unref(value);
}

struct HeldDispatch {
    AppCore* core;
    std::string label;
    std::uint64_t serial;
};

// A held event reached the page: once one of its listeners heard it, it is no longer held.
void on_held_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HeldDispatch> held(static_cast<HeldDispatch*>(data));
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const bool heard = value && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
    if (value)
        g_object_unref(value);
    WebHost* host = heard ? web_host_of(*held->core) : nullptr;
    WindowRecord* record = host ? host->find(held->label) : nullptr;
    if (!record)
        return;
    std::erase_if(record->held_events, [&](const auto& event) { return event.serial == held->serial; });
}

void hold_event(WindowRecord& record, std::string_view event, std::string_view json_payload) {
    const std::uint64_t serial = record.next_held_serial++;
    record.held_events.push_back({serial, std::string(event), std::string(json_payload)});
    auto found = record.listeners.find(event);
    if (found == record.listeners.end() || found->second.empty())
        return;
    const std::vector<std::uint64_t> ids(found->second.begin(), found->second.end());
    const std::string script = event_dispatch_script(event, json_payload, ids);
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_held_evaluated,
                                        new HeldDispatch{&record.host->core, record.label, serial});
}

void dispatch_to(WindowRecord& record, std::string_view event, std::string_view json_payload) {
    if (record.holding_events && !record.destroyed) {
        hold_event(record, event, json_payload);
        return;
    }
    auto found = record.listeners.find(event);
    if (found == record.listeners.end() || found->second.empty() || record.destroyed)
        return;
    const std::vector<std::uint64_t> ids(found->second.begin(), found->second.end());
    const std::string script = event_dispatch_script(event, json_payload, ids);
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_evaluated, nullptr);
}

// Site data (storage, cookies) of the application's own, beside its logs in the per-user
// state folder, and caches in the cache folder: the per-user data folder belongs to the back
// end and is made only when the back end starts. Without those folders nothing is kept.
WebKitWebContext* make_web_context(const std::string& identifier) {
    const AppFolders folders = app_folders(identifier, folder_environment());
    if (!folders.site_data || !folders.site_cache)
        return webkit_web_context_new_ephemeral();
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", folders.site_data->c_str(), "base-cache-directory",
                                        folders.site_cache->c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

} // namespace

WebHost* web_host_of(AppCore& core) { return core.web.get(); }

namespace {

// The context is made when the engine is first needed, not in the build: a later start of a
// single-instance program never needs it, and a starting one can start its back end first.
WebKitWebContext* web_context(WebHost& host) {
    if (!host.context) {
        host.context = make_web_context(host.core.context.settings.identifier);
        load_navigation_guard_extension(host.context);
        register_own_scheme(host);
    }
    return host.context;
}

WebKitWebView* new_web_view(WebHost& host, WebKitUserContentManager* content) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(host),
                                              "user-content-manager", content, nullptr));
    return WEBKIT_WEB_VIEW(g_object_ref_sink(view));
}

} // namespace

WebKitWebView* take_web_view(WebHost& host, WebKitUserContentManager** content) {
    if (host.spare_view) {
        *content = std::exchange(host.spare_content, nullptr);
        return std::exchange(host.spare_view, nullptr);
    }
    *content = webkit_user_content_manager_new();
    return new_web_view(host, *content);
}

void prepare_web_engine(WebHost& host) {
    if (host.spare_view || !host.windows.empty())
        return;
    // The context's first start sets up the engine's display and graphics in this process, the
    // larger part of its cost; the view is ready to be taken by the first window.
    host.spare_content = webkit_user_content_manager_new();
    host.spare_view = new_web_view(host, host.spare_content);
    // Pages come from the loopback address; asking for it ahead starts the network process.
    // The web process is left to the first load: starting it with a script would leave a value
    // to pass back, and the engine then tears down the contexts for it ten seconds later, a
    // burst of work in an idle window.
    webkit_web_context_prefetch_dns(host.context, "127.0.0.1");
}

void attach_bridge(WindowRecord& record) {
    WebHost& host = *record.host;
    WebKitUserContentManager* content = record.content;
    const std::string name(bridge_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &record);

    // Only the top frame gets the bridge and its key; pages in frames get neither.
    WebKitUserScript* bridge = webkit_user_script_new(
        host.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);

    if (host.core.context.settings.global_page_api) {
        for (std::string_view source : host.core.context.page_api_scripts) {
            const std::string text(source);
            WebKitUserScript* script = webkit_user_script_new(
                text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
    }
}

void reset_page_listeners(WindowRecord& record) { record.listeners.clear(); }

void deliver_held_events(WindowRecord& record, std::string_view event) {
    std::vector<WindowRecord::HeldEvent> due;
    std::erase_if(record.held_events, [&](auto& held) {
        if (held.event != event)
            return false;
        due.push_back(std::move(held));
        return true;
    });
    for (const auto& held : due)
        dispatch_to(record, held.event, held.payload);
}

Result<> emit_to_pages(WebHost& host, std::string_view event, std::string_view json_payload) {
    if (!valid_event_name(event))
        return fail("invalid event name: " + std::string(event));
    for (auto& [label, record] : host.windows)
        dispatch_to(*record, event, json_payload);
    return {};
}

Result<> emit_to_label(WebHost& host, std::string_view target, std::string_view event,
                       std::string_view json_payload) {
    if (!valid_event_name(event))
        return fail("invalid event name: " + std::string(event));
    if (WindowRecord* record = host.find(target))
        dispatch_to(*record, event, json_payload);
    return {};
}

Result<WebHostPtr> make_web_host(AppCore& core) {
    auto call_key = make_call_key();
    if (!call_key)
        return std::unexpected(call_key.error());
    WebHostPtr host(new WebHost(core));
    host->call_key = std::move(*call_key);
    host->bridge_script = bridge_script(host->call_key);
    return host;
}

void WebHostDeleter::operator()(WebHost* host) const {
    if (!host)
        return;
    host->shutting_down = true;
    for (auto& [label, record] : host->windows) {
        if (!record->destroyed && record->window) {
            record->destroyed = true;
            gtk_widget_destroy(GTK_WIDGET(record->window));
        }
    }
    host->windows.clear();
    if (host->spare_view)
        g_object_unref(host->spare_view);
    if (host->spare_content)
        g_object_unref(host->spare_content);
    if (host->context)
        g_object_unref(host->context);
    delete host;
}

} // namespace ws::detail
