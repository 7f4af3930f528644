// Events that the window shell delivers: window events to a window's handler and run
// events to the run callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ws {

struct WindowEvent {
    struct CloseRequested {
        bool* prevented = nullptr;
        void prevent_close() const {
            if (prevented)
                *prevented = true;
        }
    };
    struct Destroyed {};
    struct Resized {
        std::uint32_t width = 0, height = 0; // physical pixels
    };
    struct Moved {
        std::int32_t x = 0, y = 0;
    };
    struct Focused {
        bool focused = false;
    };
    struct ScaleFactorChanged {
        double scale_factor = 1.0;
    };
    struct ThemeChanged {
        bool dark = false;
    };
    struct DragEntered {
        std::vector<std::string> paths;
    };
    struct DragOver {
        double x = 0, y = 0;
    };
    struct DragDropped {
        std::vector<std::string> paths;
        double x = 0, y = 0;
    };
    struct DragLeft {};

    std::variant<CloseRequested, Destroyed, Resized, Moved, Focused, ScaleFactorChanged,
                 ThemeChanged, DragEntered, DragOver, DragDropped, DragLeft>
        kind;
};

struct RunEvent {
    // Once, after the loop has ended.
    struct Exit {};
    struct ExitRequested {
        std::optional<int> code; // none when the shell itself asks (no window left)
        bool* prevented = nullptr;
        void prevent_exit() const {
            if (prevented)
                *prevented = true;
        }
    };
    struct Window {
        std::string label;
        WindowEvent event;
    };
    struct Webview {
        std::string label;
    };
    // Once, after the set-up hook has returned.
    struct Ready {};
    struct Resumed {};
    struct MainEventsCleared {};

    std::variant<Exit, ExitRequested, Window, Webview, Ready, Resumed, MainEventsCleared> kind;
};

} // namespace ws
