/*
 * Decides, as plain functions, where the back end's folders and programs are. Each function works
 * only on values already asked of the window shell or the environment, and it tests whether a path
 * exists only through the PathExists callback it is given. resolve_folders chains its fallbacks,
 * find_node and find_python try their candidates in a fixed order, and find_program walks PATH for
 * names that has_folder_part says are bare.
 */
#include "supervisor/discovery.h"

#include "platform/system.h"

namespace tarnwick {

BackendFolders resolve_folders(const std::optional<std::string>& resource_dir,
                               const std::optional<std::string>& app_data_dir,
                               const std::optional<std::string>& app_log_dir) {
    BackendFolders folders;
    // With resource_dir "/res" and no data or log folder, every folder is "/res/app" and log_path
    // is "/res/app/server.log".
    folders.app_dir = resource_dir ? platform::join_path(*resource_dir, "app") : "app";
    folders.data_dir = app_data_dir ? *app_data_dir : folders.app_dir;
    folders.log_dir = app_log_dir ? *app_log_dir : folders.data_dir;
    folders.log_path = platform::join_path(folders.log_dir, "server.log");
    return folders;
}

std::string find_node(const std::optional<std::string>& tw_node_bin,
                      const std::optional<std::string>& exe_path, const PathExists& exists) {
    // TW_NODE_BIN is returned without the existence test that TW_PYTHON gets at the check further
    // down.
    if (tw_node_bin)
        return *tw_node_bin;
    if (exe_path) {
        if (auto folder = platform::parent_path(*exe_path)) {
            std::string beside = platform::join_path(*folder, NODE_PROGRAM);
            if (exists(beside))
                return beside;
        }
    }
    // This bare name has no "/", so the later start searches for it beside the running program and
    // along PATH.
    return std::string(NODE_PROGRAM);
}

std::optional<std::string> find_python(const std::optional<std::string>& tw_python,
                                       const std::optional<std::string>& resource_dir,
                                       const std::string& app_dir, const PathExists& exists) {
    // A TW_PYTHON that names no existing file falls through to the bundled interpreter instead of
    // failing.
    if (tw_python && exists(*tw_python))
        return *tw_python;
    if (resource_dir) {
        std::string bundled =
            platform::join_path(platform::join_path(platform::join_path(*resource_dir, "python"), "bin"),
                                "python3");
        if (exists(bundled))
            return bundled;
    }
    std::string venv =
        platform::join_path(platform::join_path(platform::join_path(app_dir, ".venv"), "bin"), "python");
    if (exists(venv))
        return venv;
    return std::nullopt;
}

bool has_folder_part(std::string_view program) { return program.find('/') != std::string_view::npos; }

std::optional<std::string> find_program(const std::string& name,
                                        const std::optional<std::string>& exe_dir,
                                        const std::optional<std::string>& path_variable,
                                        const PathExists& exists) {
    if (exe_dir) {
        std::string candidate = platform::join_path(*exe_dir, name);
        if (exists(candidate))
            return candidate;
    }
    if (path_variable) {
        std::string_view rest = *path_variable;
        while (true) {
            // For PATH "/usr/bin::/bin" the loop visits "/usr/bin", then "" (skipped), then
            // "/bin". A trailing ":" leaves an empty last folder, which is skipped before the loop
            // breaks.
            std::size_t colon = rest.find(':');
            // When there is no colon left, substr(0, npos) takes the whole rest as the last
            // folder.
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) {
                std::string candidate = platform::join_path(folder, name);
                if (exists(candidate))
                    return candidate;
            }
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

} // namespace tarnwick
