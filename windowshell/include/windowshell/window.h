// Windows with a web view, found by label. Operations asked for on the main thread are done
// before they return; a close request is always queued to the loop.
#pragma once

#include "windowshell/app.h"
#include "windowshell/context.h"
#include "windowshell/error.h"
#include "windowshell/events.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace ws {

// Answers whether the main-frame navigation to the (parsed) address may go on.
using NavigationHandler = std::function<bool(const url::Url&)>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
public:
    Window(AppHandle app, std::string label) : m_app(app), m_label(std::move(label)) {}

    const std::string& label() const { return m_label; }
    AppHandle app() const { return m_app; }

    Result<> show() const;
    Result<> unminimize() const;
    Result<> set_focus() const;
    Result<> minimize() const;
    Result<> maximize() const;
    Result<> unmaximize() const;
    Result<bool> is_maximized() const;
    Result<bool> is_fullscreen() const;
    // Starts a window-manager move from the last pointer press in the web view.
    Result<> start_dragging() const;
    // Queued: the close-requested event first, then the window closes unless prevented.
    Result<> close() const;
    // The window's background colour, then its web view's; the first error is returned.
    Result<> set_background_color(Rgba colour) const;
    // The web view's current address, parsed.
    Result<url::Url> url() const;

    void on_window_event(WindowEventHandler handler) const;

private:
    AppHandle m_app;
    std::string m_label;
};

class WebviewWindowBuilder {
public:
    // One label for the window and its web view; the page is loaded from `address`.
    WebviewWindowBuilder(AppHandle app, std::string label, url::Url address);

    WebviewWindowBuilder& title(std::string title);
    WebviewWindowBuilder& inner_size(double width, double height); // logical pixels
    WebviewWindowBuilder& min_inner_width(double width);
    WebviewWindowBuilder& min_inner_height(double height);
    WebviewWindowBuilder& visible(bool visible);
    WebviewWindowBuilder& decorations(bool decorations);
    WebviewWindowBuilder& on_navigation(NavigationHandler handler);

    Result<Window> build();

    struct Config {
        std::string label;
        url::Url address;
        std::string title{};
        double width = 800, height = 600;
        std::optional<double> min_width{}, min_height{};
        bool visible = true;
        bool decorations = true;
        NavigationHandler on_navigation{};
    };

private:
    AppHandle m_app;
    Config m_config;
};

} // namespace ws
