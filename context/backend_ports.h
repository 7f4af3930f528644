// Where the back end listens: the ports it may use, tried in this order, and the start of its
// addresses. The access table admits the back end's pages on exactly these ports, so the two
// always change together.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick {

inline constexpr std::array<std::uint16_t, 10> BACKEND_PORTS{3199, 3200, 3201, 3202, 3203,
                                                             3204, 3205, 3206, 3207, 3208};

// Every address of the back end begins with this, followed by its port in decimal.
inline constexpr std::string_view BACKEND_ADDRESS_START = "http://127.0.0.1:";

} // namespace tarnwick
