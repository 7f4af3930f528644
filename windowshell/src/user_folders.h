// Every per-user folder of the application, decided in one place by one rule, so the back
// end's data, the logs, the web engine's site data and cache and the single-instance lock
// never disagree about where the user's folders are. Plain functions.
#pragma once

#include "platform/system.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ws::detail {

// What the rule reads from the environment (values as set; unset is none).
struct FolderEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> data_home;   // XDG_DATA_HOME
    std::optional<std::string> state_home;  // XDG_STATE_HOME
    std::optional<std::string> cache_home;  // XDG_CACHE_HOME
    std::optional<std::string> runtime_dir; // XDG_RUNTIME_DIR
    friend bool operator==(const FolderEnvironment&, const FolderEnvironment&) = default;
};

// The process's own environment.
FolderEnvironment folder_environment();

// An XDG variable counts only when it names an absolute folder (a relative one would make the
// folder depend on where the program was started); otherwise the default under an absolute
// $HOME; otherwise the folder cannot be had. The folders of the application are those joined
// with the identifier, which must be one plain path component.
struct AppFolders {
    std::optional<std::string> data;       // <data home>/<identifier>
    std::optional<std::string> logs;       // <state home>/<identifier>/logs
    std::optional<std::string> site_data;  // <state home>/<identifier>/webview
    std::optional<std::string> site_cache; // <cache home>/<identifier>/webview
    std::optional<std::string> runtime;    // $XDG_RUNTIME_DIR, when absolute
    // Where the single-instance lock goes without a runtime folder: in the user's own state
    // folder, where no other user can make a name first.
    std::optional<std::string> instance; // <state home>/<identifier>/instance
    friend bool operator==(const AppFolders&, const AppFolders&) = default;
};

AppFolders app_folders(std::string_view identifier, const FolderEnvironment& environment);

// One change of the process's own environment: the variable set to the value, or removed.
struct VariableChange {
    std::string name;
    std::optional<std::string> value; // none: removed
    friend bool operator==(const VariableChange&, const VariableChange&) = default;
};

// What makes the XDG folder variables among the "NAME=VALUE" entries follow the rule above for
// the libraries too (GLib, dconf, Mesa read them on their own): a single folder whose value is
// not absolute is removed; the entries of a folder list that are not absolute are dropped, and
// a list left empty is removed. Other variables are not touched.
std::vector<VariableChange> relative_folder_changes(const std::vector<std::string>& entries);

// The one line of warning for a $XDG_RUNTIME_DIR that is passed over, with the reason when the
// folder could not even be opened; control characters of the path are shown as "?".
std::string runtime_folder_warning(std::string_view path, const platform::Error& error);

} // namespace ws::detail
