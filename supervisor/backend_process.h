// Starting the back end: the entry check, the data folder, the environment, the process and
// its two log pumps.
#pragma once

#include "supervisor/startup_error.h"

#include "common/child_environment.h"

#include "platform/process.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The seven variables (six without Python) in their order: TW_PORT, TW_PYTHON, TW_DATA_DIR,
// TW_RESOURCES, PYTHONUNBUFFERED, PYTHONIOENCODING, TW_PARENT_PID.
EnvironmentAdditions backend_environment_additions(std::uint16_t port, const std::optional<std::string>& python,
                                                   const std::string& data_dir, const std::string& resources_dir,
                                                   int parent_pid);

// "{app_dir}/src/server.mjs"
std::string entry_path_of(const std::string& app_dir);

// The parent of app_dir, or app_dir itself when it has none ("" for the relative "app").
std::string resources_dir_of(const std::string& app_dir);

struct BackendLaunch {
    std::string node_program;
    std::optional<std::string> python;
    std::string app_dir;
    std::string data_dir;
    std::string log_path;
    std::uint16_t port = 0;
};

// The running back end with both pumps started, or the error of a missing entry script
// (empty tail) or of a back end that did not start (tail read).
std::expected<platform::Child, StartupError> start_backend(const BackendLaunch& launch);

} // namespace tarnwick
