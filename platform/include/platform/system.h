// The thin layer over the operating system. Everything above it is portable; the only
// implementation today is POSIX/Linux (platform/unix/), a Win32 one can sit beside it.
// Wrappers retry on EINTR and return errors as values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An operating-system error: the errno and the call that failed. The text is made only
// where it is reported.
struct Error {
    int code = 0;
    const char* call = "";
    // The system's description followed by " (os error N)".
    std::string describe() const;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Environment ------------------------------------------------------------------------------

// A variable counts as set only when present, valid UTF-8 and not empty; the value is
// returned unchanged (never trimmed).
std::optional<std::string> env_var(std::string_view name);

// The process's own environment as "NAME=VALUE" entries, in the order the system keeps them.
std::vector<std::string> environment_entries();

// The environment as the process received it, in the form of environment_entries(): taken
// before main, so what the program or a library sets for itself later (the web engine's
// drawing choice, say) is not in it, and what the program takes out of its own environment at
// its start (XDG folder values it must not follow) is still in it: a child is a program of its
// own, which reads the launch's settings by its own rules. Processes meant to inherit the
// launch get this one.
const std::vector<std::string>& launch_environment();

// Sets a variable of the process's own environment; processes started later inherit it. Safe
// only while no other thread reads the environment.
Result<> set_env_var(const std::string& name, const std::string& value);

// Removes a variable (every entry of that name) from the process's own environment. Safe only
// while no other thread reads the environment.
Result<> unset_env_var(const std::string& name);

// Graphics ----------------------------------------------------------------------------------

// True when the system offers a GPU render node (/dev/dri/renderD*) that this process may use.
bool gpu_render_node_present();

// Paths and files ---------------------------------------------------------------------------

// The running program's file with every link resolved (/proc/self/exe).
Result<std::string> current_exe();

// The current working folder.
Result<std::string> current_dir();

// True when an entry of that name exists (stat, following links); files and folders alike.
bool path_exists(const std::string& path);

// True when stat (following links) says folder; false for anything else or on error.
bool is_directory(const std::string& path);

// Creates the folder and every missing parent; an existing folder is success.
Result<> create_dir_all(const std::string& path);

// Joins with one "/" between the two (none after an empty base or a base that ends in "/");
// nothing else is normalised.
std::string join_path(std::string_view base, std::string_view component);

// The path less its last component, or nothing for a path without one: "/a/b" -> "/a",
// "/a" -> "/", "a" -> "" (the empty relative path), "/" and "" -> nothing. Trailing slashes
// do not make a component.
std::optional<std::string> parent_path(std::string_view path);

// Standard error -----------------------------------------------------------------------------

// Opens /dev/null on each of standard input, output and error that is closed; the process
// entry calls it first. It changes nothing that is open.
void ensure_standard_streams();

// Writes the whole text to standard error; a missing or closed stderr is ignored.
void write_stderr(std::string_view text);

} // namespace platform
