// One running copy per user login session, keyed by the application's identifier. A later
// start hands its working folder and arguments to the running copy and ends with code 0
// during its build.
#pragma once

#include "windowshell/app.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ws {

using SecondInstanceCallback =
    std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);

} // namespace ws
