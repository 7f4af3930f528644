// The page command bridge: the four commands through which the back end's page drives the
// frameless main window and takes the dropped paths.
#pragma once

#include "common/drop_path.h"

#include "windowshell/error.h"
#include "windowshell/invoke.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

enum class PageCommand { Window, WindowState, WindowFullscreen, TakeDropPaths };

// Byte for byte and case-sensitive: one of PAGE_COMMANDS; nothing else.
std::optional<PageCommand> match_page_command(std::string_view name);

enum class WindowAction { Minimize, ToggleMax, StartDrag, Close, Background };

// "minimize", "toggle-max", "start-drag", "close", "background"; case-sensitive.
std::optional<WindowAction> match_window_action(std::string_view action);

std::string unknown_action_text(std::string_view action);

// The colour text of "background": the value when it is a JSON string, else "".
std::string background_colour_text(const std::optional<nlohmann::json>& value);

std::string json_bool(bool value);

// Success stays success; an error becomes the window shell's display text, unchanged.
std::expected<void, std::string> to_error_text(ws::Result<> outcome);

// Answers tw_take_drop_paths: the list as a JSON array, or the rejection text.
void reply_drop_paths(ws::Invoke& call, std::expected<std::vector<DropPath>, std::string> outcome);

// The command dispatcher: true when the command is one of the four (the call has then been
// answered once), false for any other name (left to the window shell, unanswered).
bool invoke_handler(ws::Invoke& call);

} // namespace tarnwick
