// The main window: its builder values, the navigation guard, and the window steps that end
// the set-up hook.
#pragma once

#include "windowshell/app.h"

#include "url/url.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// Builds the main window on `start_url`, attaches its event handler, shows and focuses it.
// Answers the failure message of a window that could not be built ("窗口创建失败：…") or
// shown ("窗口显示失败：…"), or nothing on success.
std::optional<std::string> open_main_window(ws::AppHandle& app, std::uint16_t port,
                                            const url::Url& start_url);

} // namespace tarnwick
