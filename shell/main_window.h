// The main window: its builder values, the navigation guard, and the window steps that end
// the set-up hook.
#pragma once

#include "shell/window_events.h"

#include "context/page_commands.h"

#include "windowshell/app.h"
#include "windowshell/window.h"

#include "url/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view MAIN_WINDOW_TITLE = "Tarnwick";

struct LogicalSize {
    double width;
    double height;
};
inline constexpr LogicalSize MAIN_WINDOW_SIZE{1440, 900};
inline constexpr LogicalSize MAIN_WINDOW_MIN_SIZE{1000, 640};

// A builder for the window and web view labelled "main", loading `start_url` from the back
// end; every other attribute at the window shell's default.
ws::WebviewWindowBuilder new_main_window_builder(const ws::AppHandle& app,
                                                 const url::Url& start_url);

// Minimum inner width 1000 and height 640, logical; nothing else changes.
ws::WebviewWindowBuilder& set_main_window_min_size(ws::WebviewWindowBuilder& builder);

// Builds the main window on `start_url` with the navigation guard on `nav_origin`, attaches
// its event handler (a close request ends the back end through `stop_backend`), shows and
// focuses it.
// Answers the failure message of a window that could not be built ("窗口创建失败：…") or
// shown ("窗口显示失败：…"), or nothing on success.
std::optional<std::string> open_main_window(ws::AppHandle& app, std::string nav_origin,
                                            const url::Url& start_url, StopBackend stop_backend);

} // namespace tarnwick
