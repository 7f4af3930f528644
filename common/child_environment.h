// The environment of every process the program starts (the back end, the browser opener).
// Plain functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// The launch environment ("NAME=VALUE" entries as the program was started) less the start-up
// notice and the activation token (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN, by exact name):
// they belong to the program's own window, and a window that a child opened with them would
// take over its start-up notice. Then the additions: an inherited variable whose name equals
// an added one ignoring letter case gives way to it, so the child sees exactly one of each
// added name, spelt as added. Every other entry stays as it was, in its order.
std::vector<std::string> child_environment(const std::vector<std::string>& launch_environment,
                                           const EnvironmentAdditions& additions = {});

} // namespace tarnwick
