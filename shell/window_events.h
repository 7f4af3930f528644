// The main window's event handler: a close request stops the back end; a file drop is
// recorded in Shell and announced to the page.
#pragma once

#include "windowshell/app.h"
#include "windowshell/events.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class Shell;

inline constexpr std::string_view NATIVE_DROP_EVENT = "tw:native-drop";

// Stores one DropPath per dropped path in Shell (replacing the last drop) and answers the
// JSON payload for tw:native-drop; an empty drop changes nothing and answers nothing.
std::optional<std::string> record_drop(Shell& shell, const std::vector<std::string>& paths);

// Ends the back end and waits for its end; the program hands it in, so the window side
// knows nothing of processes.
using StopBackend = std::function<void(ws::AppHandle& app)>;

void on_main_window_event(ws::AppHandle& app, const ws::WindowEvent& event,
                          const StopBackend& stop_backend);

} // namespace tarnwick
