// The platform's own shorthand for turning errno into an error value; nothing above the
// platform reads errno.
#pragma once

#include "platform/system.h"

#include <cerrno>

namespace platform {

// The error of the last failed call (errno), as a value.
inline std::unexpected<Error> last_error(const char* call) { return std::unexpected(Error{errno, call}); }

} // namespace platform
