// A later start of the program brings the running copy's main window to the front.
#pragma once

#include "windowshell/app.h"

#include <string>
#include <vector>

namespace tarnwick {

// The later start's arguments and working folder are not used: the program takes none.
void on_second_instance(ws::AppHandle& app, std::vector<std::string> args, std::string cwd);

} // namespace tarnwick
