/*
 * Builds and opens the main window. The builder makes it hidden and frameless, with the navigation
 * guard bound to nav_origin. Only after the build succeeds and the event handler is attached is
 * the window shown and focused. A failed build or show ends the sequence with its message.
 */
#include "shell/main_window.h"

#include "shell/navigation.h"

#include <utility>

namespace tarnwick {

ws::WebviewWindowBuilder new_main_window_builder(const ws::AppHandle& app,
                                                 const url::Url& start_url) {
    return ws::WebviewWindowBuilder(app, std::string(MAIN_WINDOW_LABEL), start_url);
}

ws::WebviewWindowBuilder& set_main_window_min_size(ws::WebviewWindowBuilder& builder) {
    return builder.min_inner_width(MAIN_WINDOW_MIN_SIZE.width)
        .min_inner_height(MAIN_WINDOW_MIN_SIZE.height);
}

std::optional<std::string> open_main_window(ws::AppHandle& app, std::string nav_origin,
                                            const url::Url& start_url, StopBackend stop_backend) {
    ws::WebviewWindowBuilder builder = new_main_window_builder(app, start_url);
    builder.title(std::string(MAIN_WINDOW_TITLE))
        .inner_size(MAIN_WINDOW_SIZE.width, MAIN_WINDOW_SIZE.height);
    set_main_window_min_size(builder)
        .visible(false)
        .on_navigation([app, nav_origin = std::move(nav_origin)](const url::Url& target) {
            return guard_navigation(app, nav_origin, target);
        })
        .decorations(false);

    auto window = builder.build();
    if (!window)
        return "窗口创建失败：" + window.error().text;
    // Attached before the window is shown, so every close request and drop reaches it.
    window->on_window_event([handler_app = app, stop = std::move(stop_backend)](
                                const ws::WindowEvent& event) mutable {
        on_main_window_event(handler_app, event, stop);
    });
    if (auto shown = window->show(); !shown)
        return "窗口显示失败：" + shown.error().text;
    (void)window->set_focus();
    return std::nullopt;
}

} // namespace tarnwick
