// The default window icon, taken from the program's icon resource.
#pragma once

#include "windowshell/context.h"

#include <cstdint>
#include <optional>

namespace tarnwick {

// Icon side when the system names no icon size of its own (always, on Linux).
inline constexpr std::uint32_t FALLBACK_ICON_SIZE = 32;

// The side to load for a size that the system reports; 0 or less means it reports none.
constexpr std::uint32_t icon_side(int reported) {
    return reported < 1 ? FALLBACK_ICON_SIZE : static_cast<std::uint32_t>(reported);
}

// The resource image of that side, or the next larger one (the largest when none is
// larger) scaled to it. Any failure gives no icon; nothing is reported.
std::optional<ws::Icon> load_window_icon(std::uint32_t side);

// The icon for every window built without one of its own.
std::optional<ws::Icon> load_default_window_icon();

} // namespace tarnwick
