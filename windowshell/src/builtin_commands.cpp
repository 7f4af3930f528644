/*
 * Maps the page bridge's built-in command names to handlers that act on the web host and the
 * calling window, and runs one call by name. The table is built on first use and holds event
 * commands, application queries, window queries and window changes. Helper factories wrap a
 * handler body with the target-window lookup, which picks the caller's window unless a "label"
 * argument names another. Every handler answers a Result<json>, and run_builtin_command turns it
 * into a resolved JSON reply or a rejection text on the Invoke.
 */
#include "builtin_commands.h"

#include "bridge_protocol.h"
#include "invoke_core.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ws::detail {

namespace {

using nlohmann::json;
using Handler = std::function<Result<json>(WebHost&, WindowRecord&, Invoke&)>;

Result<std::string> string_arg(Invoke& call, std::string_view key) { return call.required_string(key); }

// String arguments read in order; the first one missing or not a string is the answer.
template <std::size_t N>
Result<std::array<std::string, N>> string_args(Invoke& call, const std::string_view (&keys)[N]) {
    std::array<std::string, N> values;
    // Stops at the first failing key, so for {"target", "event"} a missing target is the error
    // reported even when event is missing too.
    for (std::size_t at = 0; at < N; ++at) {
        auto value = call.required_string(keys[at]);
        if (!value)
            return std::unexpected(value.error());
        values[at] = std::move(*value);
    }
    return values;
}

Result<std::uint64_t> id_arg(Invoke& call, std::string_view key) {
    auto value = call.optional_json(key);
    if (!value)
        return std::unexpected(value.error());
    // An absent value and any value that is not an unsigned integer, such as -1 or 2.5, get the
    // same argument error.
    if (!*value || !(*value)->is_number_unsigned())
        return fail(argument_error_text(call.command(), key, "expected a listener id (a whole number)"));
    return (*value)->get<std::uint64_t>();
}

std::string payload_text(Invoke& call) {
    auto value = call.optional_json("payload");
    // Without a readable payload the JSON text null is sent; otherwise the parsed value is
    // serialised again with dump.
    if (!value || !*value)
        return "null";
    return (*value)->dump();
}

// The window a window command acts on: the caller's, unless "label" names another.
Result<WindowRecord*> target_window(WebHost& host, WindowRecord& caller, Invoke& call) {
    auto label = call.optional_json("label");
    // Without a readable label the caller's own window is the target.
    if (!label || !*label)
        return &caller;
    if (!(*label)->is_string())
        return fail(argument_error_text(call.command(), "label", "expected a string"));
    WindowRecord* record = host.find((*label)->get<std::string>());
    // A record marked destroyed counts as not found, so handlers receive only records not marked
    // destroyed.
    if (!record || record->destroyed)
        return fail("window not found: " + (*label)->get<std::string>());
    return record;
}

GdkWindowState state_of(WindowRecord& record) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
    // Before the window is realised it has no GdkWindow, and every state flag then reads as unset.
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

// The window with the window manager's frame, on the screen; empty before it is realised.
GdkRectangle frame_of(WindowRecord& record) {
    GdkRectangle frame{};
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window)))
        gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
}

// A query or action on the target window, answering JSON.
Handler on_window(std::function<Result<json>(WindowRecord&)> body) {
    // The label is looked up inside the returned handler, so it is read afresh on each call.
    return [body = std::move(body)](WebHost& host, WindowRecord& caller, Invoke& call) -> Result<json> {
        auto target = target_window(host, caller, call);
        if (!target)
            return std::unexpected(target.error());
        return body(**target);
    };
}

// An operation of the public Window interface on the target window; answers null.
Handler window_operation(Result<> (Window::*operation)() const) {
    return [operation](WebHost& host, WindowRecord& caller, Invoke& call) -> Result<json> {
        auto target = target_window(host, caller, call);
        if (!target)
            return std::unexpected(target.error());
        // The target is wrapped as a public Window by its label, so the change goes through the
        // same path as the program's own Window calls and returns their errors unchanged.
        Window window(call.app(), (*target)->label);
        if (auto done = (window.*operation)(); !done)
            return std::unexpected(done.error());
        return json(nullptr);
    };
}

// The coordinates are multiplied by the widget's scale factor to give device pixels; for example x
// 100 at scale 2 answers 200.
json position(gint x, gint y, gint scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json size(gint width, gint height, gint scale) { return json{{"width", width * scale}, {"height", height * scale}}; }

const std::map<std::string, Handler, std::less<>>& handlers() {
    // A function-local static is initialised once, even when first calls happen at the same time,
    // and is only read afterwards.
    static const std::map<std::string, Handler, std::less<>> table = [] {
        std::map<std::string, Handler, std::less<>> t;

        // Events.
        t["core:event|listen"] = [](WebHost&, WindowRecord& caller, Invoke& call) -> Result<json> {
            auto event = string_arg(call, "event");
            if (!event)
                return std::unexpected(event.error());
            if (!valid_event_name(*event))
                return fail("invalid event name: " + *event);
            auto id = id_arg(call, "handler");
            if (!id)
                return std::unexpected(id.error());
            // Records the page-side listener id under the event name in the caller's record; the
            // id comes from the page's own counter.
            caller.listeners[*event].insert(*id);
            // Events held for this window because no listener heard them are handed on right after
            // registration, so a listener added late still receives them.
            deliver_held_events(caller, *event);
            // The id is answered back, but the bridge script ignores it and resolves with its own
            // unlisten closure instead.
            return json(*id);
        };
        t["core:event|unlisten"] = [](WebHost&, WindowRecord& caller, Invoke& call) -> Result<json> {
            auto event = string_arg(call, "event");
            if (!event)
                return std::unexpected(event.error());
            auto id = id_arg(call, "eventId");
            if (!id)
                return std::unexpected(id.error());
            // Unlistening an unknown event or id does nothing and still answers null; an emptied
            // entry stays in the map.
            if (auto found = caller.listeners.find(*event); found != caller.listeners.end())
                found->second.erase(*id);
            return json(nullptr);
        };
        t["core:event|emit"] = [](WebHost& host, WindowRecord&, Invoke& call) -> Result<json> {
            auto event = string_arg(call, "event");
            if (!event)
                return std::unexpected(event.error());
            // The payload is serialised again from the parsed arguments before it is handed to
            // every page.
            if (auto done = emit_to_pages(host, *event, payload_text(call)); !done)
                return std::unexpected(done.error());
            return json(nullptr);
        };
        t["core:event|emit_to"] = [](WebHost& host, WindowRecord&, Invoke& call) -> Result<json> {
            auto names = string_args(call, {"target", "event"});
            if (!names)
                return std::unexpected(names.error());
            const auto& [target, event] = *names;
            // The target label and the event name are passed as read; emit_to_label decides what
            // an unknown label means.
            if (auto done = emit_to_label(host, target, event, payload_text(call)); !done)
                return std::unexpected(done.error());
            return json(nullptr);
        };

        // Application queries.
        t["core:app|name"] = [](WebHost& host, WindowRecord&, Invoke&) -> Result<json> {
            // The application queries answer from the settings in the context that the build
            // stored in the core.
            return json(host.core.context.settings.product_name);
        };
        t["core:app|version"] = [](WebHost& host, WindowRecord&, Invoke&) -> Result<json> {
            return json(host.core.context.settings.version);
        };
        t["core:app|identifier"] = [](WebHost& host, WindowRecord&, Invoke&) -> Result<json> {
            return json(host.core.context.settings.identifier);
        };
        t["core:app|shell_version"] = [](WebHost&, WindowRecord&, Invoke&) -> Result<json> {
            return json(std::string(shell_version));
        };

        // Window queries.
        t["core:window|scale_factor"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        });
        t["core:window|inner_position"] = on_window([](WindowRecord& w) -> Result<json> {
            // The client area's origin on the screen; it stays 0,0 when the window has no
            // GdkWindow yet.
            gint x = 0, y = 0;
            if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window)))
                gdk_window_get_origin(gdk_window, &x, &y);
            return position(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        });
        t["core:window|outer_position"] = on_window([](WindowRecord& w) -> Result<json> {
            // The outer values come from the frame extents, which include the window manager's
            // decorations, and read as zero before the window is realised.
            const GdkRectangle frame = frame_of(w);
            return position(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        });
        t["core:window|inner_size"] = on_window([](WindowRecord& w) -> Result<json> {
            GtkAllocation area{};
            // The inner size is the web view's allocation, not the window's, so it excludes any
            // area the window gives to other widgets.
            gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
            return size(area.width, area.height, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        });
        t["core:window|outer_size"] = on_window([](WindowRecord& w) -> Result<json> {
            const GdkRectangle frame = frame_of(w);
            return size(frame.width, frame.height, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        });
        t["core:window|is_fullscreen"] = on_window([](WindowRecord& w) -> Result<json> {
            return json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        });
        t["core:window|is_minimized"] = on_window([](WindowRecord& w) -> Result<json> {
            return json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
        });
        t["core:window|is_maximized"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(is_maximized_now(w));
        });
        t["core:window|is_focused"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(static_cast<bool>(gtk_window_is_active(w.window)));
        });
        t["core:window|is_decorated"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(static_cast<bool>(gtk_window_get_decorated(w.window)));
        });
        t["core:window|is_resizable"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(static_cast<bool>(gtk_window_get_resizable(w.window)));
        });
        t["core:window|is_visible"] = on_window([](WindowRecord& w) -> Result<json> {
            return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window))));
        });
        t["core:window|title"] = on_window([](WindowRecord& w) -> Result<json> {
            const char* title = gtk_window_get_title(w.window);
            return json(std::string(title ? title : ""));
        });
        // The drag region's double click: maximise or restore a resizable window.
        t["core:window|internal_toggle_maximize"] = on_window([](WindowRecord& w) -> Result<json> {
            // A window that cannot be resized is left as it is, and the double click still answers
            // null with no error.
            if (!gtk_window_get_resizable(w.window))
                return json(nullptr);
            request_maximized(w, !is_maximized_now(w));
            return json(nullptr);
        });

        // Window changes (withheld by the program's table, but complete).
        t["core:window|minimize"] = window_operation(&Window::minimize);
        t["core:window|maximize"] = window_operation(&Window::maximize);
        t["core:window|unmaximize"] = window_operation(&Window::unmaximize);
        t["core:window|unminimize"] = window_operation(&Window::unminimize);
        t["core:window|start_dragging"] = window_operation(&Window::start_dragging);
        t["core:window|close"] = window_operation(&Window::close);
        t["core:window|show"] = window_operation(&Window::show);
        t["core:window|set_focus"] = window_operation(&Window::set_focus);
        t["core:window|toggle_maximize"] = on_window([](WindowRecord& w) -> Result<json> {
            // Unlike the drag-region toggle, this one maximises or restores without checking
            // whether the window is resizable.
            request_maximized(w, !is_maximized_now(w));
            return json(nullptr);
        });
        t["core:window|hide"] = on_window([](WindowRecord& w) -> Result<json> {
            gtk_widget_hide(GTK_WIDGET(w.window));
            return json(nullptr);
        });
        t["core:window|set_title"] = [](WebHost& host, WindowRecord& caller, Invoke& call) -> Result<json> {
            // The title is read before the target, so a missing value is reported even when the
            // label is also bad.
            auto title = string_arg(call, "value");
            if (!title)
                return std::unexpected(title.error());
            auto target = target_window(host, caller, call);
            if (!target)
                return std::unexpected(target.error());
            gtk_window_set_title((*target)->window, title->c_str());
            return json(nullptr);
        };
        return t;
    }();
    return table;
}

} // namespace

void run_builtin_command(WebHost& host, WindowRecord& caller, Invoke& call) {
    const auto& table = handlers();
    // The table is keyed with std::less<>, so any string-like command name can be looked up
    // without building a std::string.
    const auto found = table.find(call.command());
    if (found == table.end()) {
        // An unknown name is rejected with the not-found text, and no handler runs.
        call.reject(not_found_text(call.command()));
        return;
    }
    auto answer = found->second(host, caller, call);
    // A successful answer is serialised with dump and sent as JSON; a failure sends only its text.
    if (answer)
        call.resolve_json(answer->dump());
    else
        call.reject(answer.error().text);
}

} // namespace ws::detail
