/*
 * Turns the environment into the application's per-user folders and brings the process's own XDG
 * variables in line with that rule. folder_environment reads the variables, and app_folders
 * derives each folder from them. settle_folder_variables rewrites the environment itself: it first
 * removes or filters relative XDG values, then removes a $XDG_RUNTIME_DIR that is not this user's
 * own, so that app_folders, called afterwards, sees no runtime folder.
 */
#include "user_folders.h"

#include "windowshell/folder_variables.h"

#include "platform/ipc.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

namespace ws::detail {

namespace {

// Unset and empty values are not absolute; only a leading '/' counts.
bool is_absolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

// With XDG_DATA_HOME unset or relative and HOME=/home/u, this gives /home/u/.local/share; with
// both unusable, it gives none.
std::optional<std::string> base_folder(const std::optional<std::string>& xdg_value,
                                       const std::optional<std::string>& home, std::string_view home_default) {
    if (is_absolute(xdg_value))
        return *xdg_value;
    if (is_absolute(home))
        return platform::join_path(*home, home_default);
    return std::nullopt;
}

// The identifier must not climb out of its base or nest below it: '.', '..', any '/' and any NUL
// are refused.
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
    // The runtime folder does not depend on the identifier, so it is kept even when the identifier
    // is refused below.
    if (is_absolute(environment.runtime_dir))
        folders.runtime = environment.runtime_dir;
    if (!is_plain_component(identifier))
        return folders;
    // A missing base makes join give none, so each derived folder below is absent whenever its
    // base is.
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

namespace {

constexpr std::array<std::string_view, 5> single_folder_variables{
    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
constexpr std::array<std::string_view, 2> folder_list_variables{"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

bool is_one_of(std::string_view name, const auto& names) { return std::ranges::find(names, name) != names.end(); }

// The absolute entries of a ":"-separated folder list, in their order.
std::string absolute_entries(std::string_view list) {
    // "/a:rel::/b" splits into /a, rel, an empty entry and /b, and gives "/a:/b"; an entry is
    // kept, in its place, only when it starts with '/'.
    std::string kept;
    while (true) {
        const std::size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (entry.starts_with('/')) {
            if (!kept.empty())
                kept.push_back(':');
            kept.append(entry);
        }
        if (colon == std::string_view::npos)
            return kept;
        list.remove_prefix(colon + 1);
    }
}

} // namespace

std::vector<VariableChange> relative_folder_changes(const std::vector<std::string>& entries) {
    std::vector<VariableChange> changes;
    std::set<std::string_view> seen; // the first entry of a name is the one that counts
    for (const std::string& entry : entries) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string_view name = std::string_view(entry).substr(0, equals);
        const std::string_view value = std::string_view(entry).substr(equals + 1);
        // The views point into entries, which outlive the loop; any entry repeating a name already
        // seen is skipped.
        if (!seen.insert(name).second)
            continue;
        // An empty single value also fails the '/' test, so it is removed too.
        if (is_one_of(name, single_folder_variables) && !value.starts_with('/')) {
            changes.push_back({std::string(name), std::nullopt});
        } else if (is_one_of(name, folder_list_variables)) {
            std::string kept = absolute_entries(value);
            // XDG_DATA_DIRS="share" is removed, "/usr/share:share" becomes "/usr/share", and a
            // list that is already all absolute yields no change.
            if (kept.empty())
                changes.push_back({std::string(name), std::nullopt});
            else if (kept != value)
                changes.push_back({std::string(name), std::move(kept)});
        }
    }
    return changes;
}

std::string runtime_folder_warning(std::string_view path, const platform::Error& error) {
    std::string shown(path);
    std::ranges::replace_if(shown, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    std::string line = "$XDG_RUNTIME_DIR is not used: \"" + shown + "\" is not a folder of this user with mode 0700";
    // The error's description is appended in parentheses only for a code other than EPERM.
    if (error.code != EPERM)
        line += " (" + error.describe() + ")";
    return line + "\n";
}

} // namespace ws::detail

namespace ws {

void settle_folder_variables() {
    for (const detail::VariableChange& change : detail::relative_folder_changes(platform::environment_entries())) {
        if (change.value)
            (void)platform::set_env_var(change.name, *change.value);
        else
            (void)platform::unset_env_var(change.name);
    }
    // What is kept in the runtime folder (the single-instance lock and socket, dconf's files)
    // must be out of other users' reach; without it each falls back to a private folder.
    // Read as it is, not as env_var would have it: a value that is not UTF-8 still names a
    // folder for the libraries.
    std::optional<std::string> runtime;
    // This is read after the changes above were applied, so a relative value unset there is no
    // longer found.
    for (const std::string& entry : platform::environment_entries()) {
        if (entry.starts_with("XDG_RUNTIME_DIR=")) {
            runtime = entry.substr(entry.find('=') + 1);
            break;
        }
    }
    if (!runtime)
        return;
    // A folder that cannot be opened as this user's only gets the warning and loses the variable,
    // so later reads, such as app_folders through folder_environment, find no runtime folder.
    if (auto folder = platform::open_user_only_folder(*runtime); !folder) {
        platform::write_stderr(detail::runtime_folder_warning(*runtime, folder.error()));
        (void)platform::unset_env_var("XDG_RUNTIME_DIR");
    }
}

} // namespace ws
