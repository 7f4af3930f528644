// What one command call carries inside the shell.
#pragma once

#include "app_core.h"

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ws::detail {

struct InvokeCore {
    AppCore* core = nullptr;
    std::string command;
    nlohmann::json args;
    std::string window_label;
    std::string webview_label;
    // Called exactly once: true with a JSON text, or false with a rejection text.
    std::function<void(bool ok, std::string text)> reply;
    bool answered = false;
};

// Texts of the shell's own rejections.
std::string not_found_text(std::string_view command);
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view why);

} // namespace ws::detail
