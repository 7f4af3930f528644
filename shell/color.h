// Colour texts that the page sends for the window's background.
#pragma once

#include "windowshell/context.h"

#include <optional>
#include <string_view>

namespace tarnwick {

// "#rrggbb" with six ASCII hexadecimal digits of either case -> an opaque colour; any other
// text -> nothing (never an error).
std::optional<ws::Rgba> parse_hex_color(std::string_view text);

} // namespace tarnwick
