// Starting a program and letting it go: no shell in between, no waiting for its end and no
// zombie left behind. For handing an address or a file to the desktop's own handler.
#pragma once

#include "platform/system.h"

#include <string>
#include <vector>

namespace platform {

// Starts `program` with argv[0] = program and then `args`, each passed as one argument
// exactly as given, and `environment` (a complete "NAME=VALUE" block) as its environment. A
// program name without "/" is looked for in the folders of our own PATH. The started program
// inherits the working folder and standard streams, runs in a session of its own and is never
// waited for: it is handed to init at once. Answers once the program has replaced the
// intermediate process, or the error of the search, fork or exec.
Result<> launch_detached(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment);

} // namespace platform
