#include "user_folders.h"

#include "platform/system.h"

namespace ws::detail {

namespace {

bool is_absolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

std::optional<std::string> base_folder(const std::optional<std::string>& xdg_value,
                                       const std::optional<std::string>& home, std::string_view home_default) {
    if (is_absolute(xdg_value))
        return *xdg_value;
    if (is_absolute(home))
        return platform::join_path(*home, home_default);
    return std::nullopt;
}

bool is_plain_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> join(const std::optional<std::string>& base, std::string_view component) {
    if (!base)
        return std::nullopt;
    return platform::join_path(*base, component);
}

} // namespace

FolderEnvironment folder_environment() {
    return {
        .home = platform::env_var("HOME"),
        .data_home = platform::env_var("XDG_DATA_HOME"),
        .state_home = platform::env_var("XDG_STATE_HOME"),
        .cache_home = platform::env_var("XDG_CACHE_HOME"),
        .runtime_dir = platform::env_var("XDG_RUNTIME_DIR"),
    };
}

AppFolders app_folders(std::string_view identifier, const FolderEnvironment& environment) {
    AppFolders folders;
    if (is_absolute(environment.runtime_dir))
        folders.runtime = environment.runtime_dir;
    if (!is_plain_component(identifier))
        return folders;
    const auto data = join(base_folder(environment.data_home, environment.home, ".local/share"), identifier);
    const auto state = join(base_folder(environment.state_home, environment.home, ".local/state"), identifier);
    const auto cache = join(base_folder(environment.cache_home, environment.home, ".cache"), identifier);
    folders.data = data;
    folders.logs = join(state, "logs");
    folders.site_data = join(state, "webview");
    folders.site_cache = join(cache, "webview");
    folders.instance = join(state, "instance");
    return folders;
}

} // namespace ws::detail
