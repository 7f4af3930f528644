// Windows with one web view each: the builder, the window operations and window events (the
// navigation handler's wiring is in navigation_guard.cpp).
#include "windowshell/window.h"

#include "main_thread_call.h"
#include "web_host.h"

#include "platform/clock.h"

#include <cstdio>
#include <utility>

#include <gdk/gdkx.h>

namespace ws {

namespace detail {

namespace {

// A record still in the map but marked destroyed counts as gone. This happens while its Destroyed
// event is being dispatched, and during shutdown, when on_destroy leaves it in the map. Either a
// missing host (null core or no web host yet) or a missing label also gives null.
WindowRecord* live_record(detail::AppCore* core, std::string_view label) {
    WebHost* host = core ? web_host_of(*core) : nullptr;
    if (!host)
        return nullptr;
    WindowRecord* record = host->find(label);
    return record && !record->destroyed ? record : nullptr;
}

// Every operation on a window that is not live answers with this same message; for the label
// "main" it reads "the window main does not exist any more".
std::unexpected<Error> no_window(std::string_view label) {
    return fail("the window " + std::string(label) + " does not exist any more");
}

gint scale_of(WindowRecord& record) { return gtk_widget_get_scale_factor(GTK_WIDGET(record.window)); }

// Before the window is realized there is no GdkWindow, so the state is empty and reads as neither
// maximised nor fullscreen.
GdkWindowState window_state(WindowRecord& record) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

// Only single presses are kept (GDK_BUTTON_PRESS, not the double or triple press types), of any
// button. Returning FALSE lets the web view still handle the press as usual.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    if (event->type == GDK_BUTTON_PRESS)
        record.last_press = PointerPress{.button = event->button,
                                         .root_x = static_cast<gint>(event->x_root),
                                         .root_y = static_cast<gint>(event->y_root),
                                         .time = event->time};
    return FALSE;
}

// Label and host are copied before dispatch because a handler may close or replace the window.
// Looking the label up again afterwards makes sure the record is still the one in the map before
// destroying its widget.
void close_now(WindowRecord& record) {
    bool prevented = false;
    const std::string label = record.label;
    WebHost& host = *record.host;
    // The event carries a pointer to `prevented`; any handler or the run callback may set it to
    // keep the window open.
    dispatch_window_event(record, WindowEvent{WindowEvent::CloseRequested{&prevented}});
    WindowRecord* still = host.find(label);
    if (!prevented && still == &record && !record.destroyed)
        gtk_widget_destroy(GTK_WIDGET(record.window));
}

// Returning TRUE stops GTK's default handling, which would destroy the window. Destruction goes
// through close_now instead, so a handler can prevent it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    close_now(*static_cast<WindowRecord*>(data));
    return TRUE; // closed above unless prevented
}

// Sets the destroyed flag first so live_record rejects the record from here on. Then it drops
// every handler connected with this record as data, including those on the shared GtkSettings,
// which outlives the window and would otherwise keep calling into a freed record.
void on_destroy(GtkWidget* widget, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    WebHost& host = *record->host;
    record->destroyed = true;
    g_signal_handlers_disconnect_by_data(widget, record);
    g_signal_handlers_disconnect_by_data(record->view, record);
    g_signal_handlers_disconnect_by_data(record->content, record);
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), record);
    // During shutdown no Destroyed event is sent and the record stays in the map.
    if (host.shutting_down)
        return;
    dispatch_window_event(*record, WindowEvent{WindowEvent::Destroyed{}});

    // The record goes once the destruction has run its course.
    auto found = host.windows.find(record->label);
    // The record leaves the map now but is freed only on an idle turn. The destroy signal is still
    // running, and callers such as close_now and dispatch_window_event still hold the reference.
    // The idle step also drops the CSS provider and the content manager references.
    if (found != host.windows.end() && found->second.get() == record) {
        WindowRecord* owned = found->second.release();
        host.windows.erase(found);
        g_idle_add(
            [](gpointer dead) -> gboolean {
                auto* gone = static_cast<WindowRecord*>(dead);
                if (gone->background_css)
                    g_object_unref(gone->background_css);
                g_object_unref(gone->content);
                delete gone;
                return G_SOURCE_REMOVE;
            },
            owned);
    }
    // With the last window gone the run is asked to exit, with no exit code given.
    if (host.windows.empty())
        host.core.request_exit(std::nullopt);
}

// Sizes and positions are reported in device pixels: an 800-wide window at scale 2 reports 1600.
// Because width starts at -1 and x at G_MININT, the first configure reports both size and
// position; later ones report only what changed.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const gint scale = scale_of(record);
    if (event->width != record.width || event->height != record.height) {
        record.width = event->width;
        record.height = event->height;
        dispatch_window_event(record, WindowEvent{WindowEvent::Resized{
                                          static_cast<std::uint32_t>(event->width * scale),
                                          static_cast<std::uint32_t>(event->height * scale)}});
    }
    gint x = event->x, y = event->y;
    // Once the window has a GdkWindow, the position is that of its frame, decorations included,
    // rather than the event's coordinates.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        x = frame.x;
        y = frame.y;
    }
    if (x != record.x || y != record.y) {
        record.x = x;
        record.y = y;
        dispatch_window_event(record, WindowEvent{WindowEvent::Moved{x * scale, y * scale}});
    }
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    dispatch_window_event(*static_cast<WindowRecord*>(data), WindowEvent{WindowEvent::Focused{true}});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    dispatch_window_event(*static_cast<WindowRecord*>(data), WindowEvent{WindowEvent::Focused{false}});
    return FALSE;
}

// The stored scale starts at the value read in build, so only a real change produces an event.
void on_scale_changed(GtkWidget*, GParamSpec*, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    const gint scale = scale_of(record);
    if (scale == record.scale)
        return;
    record.scale = scale;
    dispatch_window_event(record, WindowEvent{WindowEvent::ScaleFactorChanged{static_cast<double>(scale)}});
}

// The theme counts as dark if prefer-dark is set or if the lowercased theme name ends in "-dark"
// or ":dark". For example, "Adwaita-Dark" becomes "adwaita-dark" and so counts as dark.
// g_object_get hands out a copy of the name, so it is freed here.
bool dark_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    bool dark = prefer_dark;
    if (theme) {
        gchar* lower = g_ascii_strdown(theme, -1);
        dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
        g_free(lower);
        g_free(theme);
    }
    return dark;
}

// Both settings notifications land here, once for each window, and the event is sent even when the
// computed value did not change.
void on_theme_changed(GtkSettings*, GParamSpec*, gpointer data) {
    dispatch_window_event(*static_cast<WindowRecord*>(data), WindowEvent{WindowEvent::ThemeChanged{dark_theme()}});
}

// Only tightly packed RGBA is accepted, 4 bytes per pixel with a row stride of width*4. A 16x16
// icon needs exactly 1024 bytes; any other size gives null, and the caller then sets no icon.
GdkPixbuf* pixbuf_of(const Icon& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// The timestamp that lets the window manager bring the window forward: the one carried in a
// startup id ("..._TIME<n>"), else the X server's current time, else "now".
guint32 activation_time(WindowRecord& record, const std::string& token) {
    // rfind takes the last "_TIME" in the token: "app_TIME12345" gives 12345. The rest must be
    // nothing but digits and not empty, so "_TIME12x" or a trailing "_TIME" falls through to the
    // server time. The value is cut to 32 bits by the cast.
    if (const auto at = token.rfind("_TIME"); at != std::string::npos) {
        const std::string digits = token.substr(at + 5);
        char* end = nullptr;
        const unsigned long long value = g_ascii_strtoull(digits.c_str(), &end, 10);
        if (!digits.empty() && end && *end == '\0')
            return static_cast<guint32>(value);
    }
    // The X server's time is used only on X11; elsewhere GDK_CURRENT_TIME is used.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

// A pending request is cleared only when the maximised bit changed and its new value matches the
// request. A change the other way leaves it pending until pending_state_limit runs out.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && record.pending_maximized &&
        ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) == *record.pending_maximized)
        record.pending_maximized.reset();
    return FALSE;
}

// How long a request that the window manager does not confirm counts as done.
constexpr std::chrono::seconds pending_state_limit{2};

} // namespace

// For up to two seconds after a request, the requested state is the answer. After that it is
// dropped and GDK's state is read. Maximising at t=0 with no confirmation reads true at t=1 and
// the real state at t=3.
bool is_maximized_now(WindowRecord& record) {
    if (record.pending_maximized && platform::monotonic_now() - record.pending_since < pending_state_limit)
        return *record.pending_maximized;
    record.pending_maximized.reset();
    return (window_state(record) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

// The state is read right after asking. If it already matches (e.g. the window was maximised
// already), nothing is recorded as pending. A repeat of a pending request within the limit keeps
// the earlier request time.
void request_maximized(WindowRecord& record, bool maximized) {
    if (maximized)
        gtk_window_maximize(record.window);
    else
        gtk_window_unmaximize(record.window);
    if (is_maximized_now(record) != maximized) {
        record.pending_maximized = maximized;
        record.pending_since = platform::monotonic_now();
    }
}

// The handlers run in the order they were attached, skipping empty ones, and then the run callback
// gets the event under the copied label. That label stays valid even if a handler closed the
// window.
void dispatch_window_event(WindowRecord& record, const WindowEvent& event) {
    WebHost& host = *record.host;
    const std::string label = record.label;
    // Copies: a handler may attach further handlers or close the window.
    const std::vector<WindowEventHandler> handlers = record.handlers;
    for (const auto& handler : handlers)
        if (handler)
            handler(event);
    host.core.deliver_window_event(label, event);
}

// The Later block is allocated here and owned by the unique_ptr inside the idle callback, so it is
// freed whether or not the window still exists. The step runs once at most, and only for a live
// window of that label.
void later_with_window(AppCore* core, std::string label, void (*step)(WindowRecord&)) {
    struct Later {
        AppCore* core;
        std::string label;
        void (*step)(WindowRecord&);
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            if (WindowRecord* record = live_record(later->core, later->label))
                later->step(*record);
            return G_SOURCE_REMOVE;
        },
        new Later{core, std::move(label), step});
}

namespace {

// Brings the window forward; a later start's activation token tells the window manager that
// the user asked for it.
void present(WindowRecord& record) {
    // An empty token means "now": no startup id is set, and the time falls back to the X server's
    // time or GDK_CURRENT_TIME. The pending token is read here but not cleared.
    std::string token;
    if (record.host->pending_activation) {
        token = *record.host->pending_activation;
        if (!token.empty())
            gtk_window_set_startup_id(record.window, token.c_str());
    }
    gtk_window_present_with_time(record.window, activation_time(record, token));
    // Ending the startup notification for that id stops the launch feedback that the later start
    // began.
    if (!token.empty())
        gdk_notify_startup_complete_with_id(token.c_str());
}

Result<> paint_background(WindowRecord& record, Rgba colour) {
    // The window first: its CSS background, with an alpha visual while that can still be set.
    GtkWidget* window = GTK_WIDGET(record.window);
    // An RGBA visual can be set only before the window is realized; once realized, the window
    // keeps the visual it has.
    if (colour.a < 255 && !gtk_widget_get_realized(window)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
    }
    // With r=255, g=0, b=0, a=128 this gives "rgba(255,0,0,0.5020)". The longest possible text
    // fits well within 128 bytes.
    char css[128];
    std::snprintf(css, sizeof css,
                  "window { background-color: rgba(%u,%u,%u,%.4f); background-image: none; }",
                  colour.r, colour.g, colour.b, colour.a / 255.0);
    // One provider is made per window on first use and reused; each later call replaces its CSS.
    if (!record.background_css) {
        record.background_css = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                       GTK_STYLE_PROVIDER(record.background_css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    GError* error = nullptr;
    // If the CSS fails to load, the web view's colour is left unchanged and the GError's message,
    // or a fixed text, is returned.
    if (!gtk_css_provider_load_from_data(record.background_css, css, -1, &error)) {
        std::string text =
            error ? error->message : "the window's background colour could not be set";
        g_clear_error(&error);
        return fail(std::move(text));
    }
    // Then the web view's, which shows through a transparent page.
    const GdkRGBA rgba{.red = colour.r / 255.0,
                       .green = colour.g / 255.0,
                       .blue = colour.b / 255.0,
                       .alpha = colour.a / 255.0};
    webkit_web_view_set_background_color(record.view, &rgba);
    return {};
}

// What a window operation answers: its own result, or success for one that cannot fail.
template <class Operation>
using OperationResult =
    std::conditional_t<std::is_void_v<std::invoke_result_t<Operation&, WindowRecord&>>, Result<>,
                       std::invoke_result_t<Operation&, WindowRecord&>>;

// Runs a window operation on the main thread with the live window of that label; a window
// that is gone (or never was) answers every operation with the same error.
template <class Operation>
OperationResult<Operation> with_live_window(AppCore* core, std::string_view label,
                                            Operation operation) {
    // The lookup runs inside the main-thread call, on the same thread that destroys windows. A
    // void operation is answered with success, and any other with its own result.
    return call_on_main([&]() -> OperationResult<Operation> {
        WindowRecord* record = live_record(core, label);
        if (!record)
            return no_window(label);
        if constexpr (std::is_void_v<std::invoke_result_t<Operation&, WindowRecord&>>) {
            operation(*record);
            return {};
        } else {
            return operation(*record);
        }
    });
}

} // namespace

} // namespace detail

using detail::WindowRecord;
using detail::with_live_window;

// Window ----------------------------------------------------------------------------------------

Result<> Window::show() const {
    // This shows the window only; its web view was already shown in build.
    return with_live_window(m_app.core(), m_label, [](WindowRecord& record) {
        gtk_widget_show(GTK_WIDGET(record.window));
    });
}

Result<> Window::unminimize() const {
    return with_live_window(m_app.core(), m_label,
                            [](WindowRecord& record) { gtk_window_deiconify(record.window); });
}

// Presenting uses the host's pending activation token, if any, so the window manager treats it as
// asked for by the user.
Result<> Window::set_focus() const {
    return with_live_window(m_app.core(), m_label,
                            [](WindowRecord& record) { detail::present(record); });
}

Result<> Window::minimize() const {
    return with_live_window(m_app.core(), m_label,
                            [](WindowRecord& record) { gtk_window_iconify(record.window); });
}

// Going through request_maximized lets is_maximized answer the requested state at once, before the
// window manager confirms.
Result<> Window::maximize() const {
    return with_live_window(m_app.core(), m_label,
                            [](WindowRecord& record) { detail::request_maximized(record, true); });
}

Result<> Window::unmaximize() const {
    return with_live_window(m_app.core(), m_label,
                            [](WindowRecord& record) { detail::request_maximized(record, false); });
}

Result<bool> Window::is_maximized() const {
    return with_live_window(m_app.core(), m_label, [](WindowRecord& record) -> Result<bool> {
        return detail::is_maximized_now(record);
    });
}

// Unlike is_maximized, this reads GDK's state directly, with no pending request, and is false
// before realization.
Result<bool> Window::is_fullscreen() const {
    return with_live_window(m_app.core(), m_label, [](WindowRecord& record) -> Result<bool> {
        return (detail::window_state(record) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}

// This uses the last press recorded in the web view, however old it is. With no press since the
// window was built, it fails.
Result<> Window::start_dragging() const {
    return with_live_window(m_app.core(), m_label, [](WindowRecord& record) -> Result<> {
        if (!record.last_press)
            return fail("no pointer press in the web view to start dragging from");
        const auto& press = *record.last_press;
        gtk_window_begin_move_drag(record.window, static_cast<gint>(press.button), press.root_x,
                                   press.root_y, press.time);
        return {};
    });
}

// Only the current existence of the window is checked here. If the window goes before the idle
// step runs, nothing happens, and success is returned even if a handler later prevents the close.
Result<> Window::close() const {
    return with_live_window(m_app.core(), m_label, [&](WindowRecord&) {
        // Always queued: the caller finishes before the close-requested event fires.
        detail::later_with_window(m_app.core(), m_label, detail::close_now);
    });
}

Result<> Window::set_background_color(Rgba colour) const {
    return with_live_window(m_app.core(), m_label, [&](WindowRecord& record) {
        return detail::paint_background(record, colour);
    });
}

// This is the web view's current address, which during a load may be the pending one rather than
// record.committed_uri.
Result<url::Url> Window::url() const {
    return with_live_window(m_app.core(), m_label, [](WindowRecord& record) -> Result<url::Url> {
        const char* uri = webkit_web_view_get_uri(record.view);
        if (!uri || !*uri)
            return fail("the web view has no address");
        auto parsed = url::parse(uri);
        if (!parsed)
            return fail("the web view's address does not parse: " + parsed.error());
        return *parsed;
    });
}

// Handlers accumulate and are never removed here; each event goes to all of them in the order they
// were attached.
void Window::on_window_event(WindowEventHandler handler) const {
    // A window that is gone has no events left to deliver: nothing to attach, and no error.
    (void)with_live_window(m_app.core(), m_label, [&](WindowRecord& record) {
        record.handlers.push_back(std::move(handler));
    });
}

// AppHandle::get_webview_window --------------------------------------------------------------

std::optional<Window> AppHandle::get_webview_window(std::string_view label) const {
    // Any error, including a missing window, becomes nullopt.
    auto found = with_live_window(m_core, label, [&](WindowRecord&) -> Result<Window> {
        return Window(*this, std::string(label));
    });
    return found ? std::optional<Window>(*std::move(found)) : std::nullopt;
}

// WebviewWindowBuilder ----------------------------------------------------------------------

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle app, std::string label, url::Url address)
    : m_app(app), m_config{.label = std::move(label), .address = std::move(address)} {}

// The setters only store values into the config and return the builder for chaining; nothing is
// checked until build.
WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
    m_config.title = std::move(title);
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
    m_config.width = width;
    m_config.height = height;
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_width(double width) {
    m_config.min_width = width;
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_height(double height) {
    m_config.min_height = height;
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool visible) {
    m_config.visible = visible;
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::decorations(bool decorations) {
    m_config.decorations = decorations;
    return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler) {
    m_config.on_navigation = std::move(handler);
    return *this;
}

// All checks run before anything is made: host, non-empty label, unique label, inner size, and the
// navigation guard's module. Any failure leaves no window or record behind.
Result<Window> WebviewWindowBuilder::build() {
    return detail::call_on_main([&]() -> Result<Window> {
        detail::WebHost* host = m_app.core() ? detail::web_host_of(*m_app.core()) : nullptr;
        if (!host)
            return fail("the window shell has no web host");
        if (m_config.label.empty())
            return fail("a window needs a label");
        if (host->find(m_config.label))
            return fail("a window labelled " + m_config.label + " already exists");
        // Sizes below 1 are refused; the rest are truncated to whole pixels, so 1.7 becomes 1.
        if (m_config.width < 1 || m_config.height < 1)
            return fail("the window's inner size must be positive");
        if (auto guard = detail::check_navigation_guard_module(); !guard)
            return std::unexpected(guard.error());

        auto owned = std::make_unique<WindowRecord>();
        WindowRecord* record = owned.get();
        record->host = host;
        record->label = m_config.label;
        record->on_navigation = m_config.on_navigation;
        // The keeper gets the starting address, so the window can be brought back to the back
        // end's page later.
        record->keeper = detail::PageKeeper(m_config.address.href());

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        record->window = GTK_WINDOW(window);
        gtk_window_set_title(record->window, m_config.title.c_str());
        gtk_window_set_default_size(record->window, static_cast<gint>(m_config.width),
                                    static_cast<gint>(m_config.height));
        gtk_window_set_decorated(record->window, m_config.decorations);
        // Size hints are set only if either minimum is given; a missing one counts as 0.
        if (m_config.min_width || m_config.min_height) {
            GdkGeometry hints{};
            hints.min_width = static_cast<gint>(m_config.min_width.value_or(0));
            hints.min_height = static_cast<gint>(m_config.min_height.value_or(0));
            gtk_window_set_geometry_hints(record->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        // The shared default icon is converted for each window. An icon that does not convert is
        // skipped silently, and the pixbuf reference is dropped once the window holds its own.
        if (const auto& icon = host->core.context.default_window_icon) {
            if (GdkPixbuf* pixbuf = detail::pixbuf_of(*icon)) {
                gtk_window_set_icon(record->window, pixbuf);
                g_object_unref(pixbuf);
            }
        }

        // take_web_view hands over the spare view made ahead of time when there is one.
        record->view = detail::take_web_view(*host, &record->content);
        WebKitSettings* settings = webkit_web_view_get_settings(record->view);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
        g_object_unref(record->view); // the window holds it now

        // Every handler is connected with the record as data, which is what on_destroy disconnects
        // by.
        g_signal_connect(window, "delete-event", G_CALLBACK(detail::on_delete), record);
        g_signal_connect(window, "destroy", G_CALLBACK(detail::on_destroy), record);
        g_signal_connect(window, "configure-event", G_CALLBACK(detail::on_configure), record);
        g_signal_connect(window, "focus-in-event", G_CALLBACK(detail::on_focus_in), record);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(detail::on_focus_out), record);
        g_signal_connect(window, "window-state-event", G_CALLBACK(detail::on_window_state), record);
        g_signal_connect(window, "notify::scale-factor", G_CALLBACK(detail::on_scale_changed), record);
        // GtkSettings is shared by all windows; each window connects its own theme handlers.
        GtkSettings* gtk_settings = gtk_settings_get_default();
        g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(detail::on_theme_changed), record);
        g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(detail::on_theme_changed), record);
        g_signal_connect(record->view, "button-press-event", G_CALLBACK(detail::on_button_press), record);
        // The guard, bridge and drop handling are attached before the first load, so the first
        // navigation already passes through the guard and the page gets the bridge.
        detail::attach_navigation_guard(*record);
        detail::attach_bridge(*record);
        detail::attach_drops(*record);
        record->scale = gtk_widget_get_scale_factor(window);

        // The record goes into the map before showing and loading, so callbacks that look it up by
        // label find it. The label was checked to be unique above, so emplace always inserts.
        host->windows.emplace(record->label, std::move(owned));
        gtk_widget_show(GTK_WIDGET(record->view));
        if (m_config.visible)
            gtk_widget_show(window);
        // The load starts last and runs asynchronously; the Window is returned before the page has
        // loaded.
        webkit_web_view_load_uri(record->view, m_config.address.href().c_str());
        return Window(m_app, m_config.label);
    });
}

} // namespace ws
