/*
 * Writes the message and a newline to standard error, then aborts the process; it never returns.
 */
#include "windowshell/error.h"

#include "platform/system.h"

#include <cstdlib>
#include <string>

namespace ws {

void fatal(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    platform::write_stderr(line);
    std::abort();
}

} // namespace ws
