// The ports the back end may listen on, tried in this order. The access table admits the
// back end's pages on exactly these ports, so the two always change together.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {

inline constexpr std::array<std::uint16_t, 10> BACKEND_PORTS{3199, 3200, 3201, 3202, 3203,
                                                             3204, 3205, 3206, 3207, 3208};

} // namespace tarnwick
