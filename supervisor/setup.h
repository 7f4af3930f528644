// The set-up hook: from the shared state to a back end that answered and the main window
// shown, or a reported failed start. Always reports success to the window shell.
#pragma once

#include "windowshell/app.h"

#include "url/url.h"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// Opens the main window on `start_url` with navigation kept to `nav_origin`; answers the
// failure message, or nothing once the window is shown. The program hands it in, so the
// supervisor knows nothing of windows.
using OpenMainWindow = std::function<std::optional<std::string>(
    ws::AppHandle& app, std::string nav_origin, const url::Url& start_url)>;

ws::Result<> setup_app(ws::AppHandle& app, const OpenMainWindow& open_main_window);

} // namespace tarnwick
