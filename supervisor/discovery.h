// Where the back end lives, where its data and the log go, and which programs run it.
// Plain functions over what the window shell and the environment answered; the existence
// test is passed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

using PathExists = std::function<bool(const std::string& path)>;

inline constexpr std::string_view NODE_PROGRAM = "node";

struct BackendFolders {
    std::string app_dir;
    std::string data_dir;
    std::string log_dir;
    std::string log_path;
};

// Each folder that cannot be had falls back to the one before it: app_dir to the relative
// "app", data_dir to app_dir, log_dir to data_dir.
BackendFolders resolve_folders(const std::optional<std::string>& resource_dir,
                               const std::optional<std::string>& app_data_dir,
                               const std::optional<std::string>& app_log_dir);

// TW_NODE_BIN unchanged when set; else "node" beside the program when it exists; else the
// bare "node", left to the program search at the start.
std::string find_node(const std::optional<std::string>& tw_node_bin,
                      const std::optional<std::string>& exe_path, const PathExists& exists);

// TW_PYTHON when set and existing; else python/bin/python3 under the resource folder; else
// app/.venv/bin/python; else none.
std::optional<std::string> find_python(const std::optional<std::string>& tw_python,
                                       const std::optional<std::string>& resource_dir,
                                       const std::string& app_dir, const PathExists& exists);

// A program text with a "/" is used as it names; a bare name is looked for in the running
// program's folder, then in each folder of PATH (empty entries skipped, the current folder
// never); nothing when no folder holds an entry of that name.
bool has_folder_part(std::string_view program);
std::optional<std::string> find_program(const std::string& name,
                                        const std::optional<std::string>& exe_dir,
                                        const std::optional<std::string>& path_variable,
                                        const PathExists& exists);

} // namespace tarnwick
