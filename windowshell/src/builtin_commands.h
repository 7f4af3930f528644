// The window shell's own commands ("core:<group>|<command>"), run after the access check.
#pragma once

#include "web_host.h"
#include "windowshell/invoke.h"

#include <string_view>

namespace ws::detail {

// Answers the call: a built-in command's result, or a not-found rejection.
void run_builtin_command(WebHost& host, WindowRecord& caller, Invoke& call);

// Delivers an event to the pages of one web view only.
Result<> emit_to_label(WebHost& host, std::string_view target, std::string_view event,
                       std::string_view json_payload);

// Version of the window shell itself.
inline constexpr std::string_view shell_version = "0.1.0";

} // namespace ws::detail
