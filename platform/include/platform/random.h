// Random bytes from the system's generator, for secrets that must not be guessed.
#pragma once

#include "platform/system.h"

#include <cstddef>
#include <span>

namespace platform {

// Fills `bytes` from the kernel's cryptographic generator (blocking only until it has been
// seeded, early at boot).
Result<> fill_random(std::span<std::byte> bytes);

} // namespace platform
