// The program's page commands and the one window they are granted to. The access table grants
// them and the command bridge answers them, so both read the names from here.
#pragma once

#include <array>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view WINDOW_COMMAND = "tw_window";
inline constexpr std::string_view WINDOW_STATE_COMMAND = "tw_window_state";
inline constexpr std::string_view WINDOW_FULLSCREEN_COMMAND = "tw_window_fullscreen";
inline constexpr std::string_view TAKE_DROP_PATHS_COMMAND = "tw_take_drop_paths";

inline constexpr std::array<std::string_view, 4> PAGE_COMMANDS{
    WINDOW_COMMAND, WINDOW_STATE_COMMAND, WINDOW_FULLSCREEN_COMMAND, TAKE_DROP_PATHS_COMMAND};

// The label of the main window, the only window that is granted anything.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

} // namespace tarnwick
