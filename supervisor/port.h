// The back end's port: the first of BACKEND_PORTS on which we can listen on 127.0.0.1.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

// Each test socket is closed at once; a taken port is passed over without a word.
std::optional<std::uint16_t> find_free_port();

} // namespace tarnwick
