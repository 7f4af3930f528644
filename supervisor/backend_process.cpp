/*
 * Starts the back end as a child process and hands its output to the log. start_backend derives
 * the entry script and the resources folder from app_dir, checks that the script exists, makes the
 * data folder, resolves the program, builds the child's environment and spawns the process with
 * piped output. Each output pipe is moved into its own detached pump that writes to
 * launch.log_path, and only the Child is returned. A missing script gives an error with an empty
 * tail; a failure to resolve or spawn the program gives an error with the log tail as it stands at
 * that moment.
 */
#include "supervisor/backend_process.h"

#include "supervisor/backend_log.h"
#include "supervisor/discovery.h"
#include "supervisor/log_format.h"

#include "common/json_text.h"

#include "platform/system.h"

namespace tarnwick {

EnvironmentAdditions backend_environment_additions(std::uint16_t port, const std::optional<std::string>& python,
                                                   const std::string& data_dir, const std::string& resources_dir,
                                                   int parent_pid) {
    EnvironmentAdditions additions;
    // Pushed in the order the header documents; TW_PYTHON is left out entirely when python is
    // empty, and a port of 8123 becomes the text "8123".
    additions.emplace_back("TW_PORT", std::to_string(port));
    if (python)
        additions.emplace_back("TW_PYTHON", *python);
    additions.emplace_back("TW_DATA_DIR", data_dir);
    additions.emplace_back("TW_RESOURCES", resources_dir);
    additions.emplace_back("PYTHONUNBUFFERED", "1");
    additions.emplace_back("PYTHONIOENCODING", "utf-8");
    additions.emplace_back("TW_PARENT_PID", std::to_string(parent_pid));
    return additions;
}

std::string entry_path_of(const std::string& app_dir) {
    return platform::join_path(platform::join_path(app_dir, "src"), "server.mjs");
}

std::string resources_dir_of(const std::string& app_dir) {
    // parent_path gives an optional, so a path with no parent keeps app_dir itself; "/opt/tw/app"
    // gives "/opt/tw".
    return platform::parent_path(app_dir).value_or(app_dir);
}

namespace {

// The program to execute: a text with a folder part as it names; a bare name searched in the
// running program's folder and then along PATH.
std::expected<std::string, std::string> resolve_program(const std::string& program) {
    // A text with a "/" is returned without any existence check; a program that is not there
    // surfaces as a spawn failure.
    if (has_folder_part(program))
        return program;
    std::optional<std::string> exe_dir;
    // When the running program's path cannot be had, exe_dir stays empty and only PATH is
    // searched.
    if (auto exe = platform::current_exe())
        exe_dir = platform::parent_path(*exe);
    auto found = find_program(program, exe_dir, platform::env_var("PATH"), platform::path_exists);
    if (!found)
        return std::unexpected(std::string("program not found"));
    return *found;
}

} // namespace

std::expected<platform::Child, StartupError> start_backend(const BackendLaunch& launch) {
    std::string entry_path = entry_path_of(launch.app_dir);
    // Checked before the data folder is made, so a missing script creates nothing and reports no
    // tail.
    if (!platform::path_exists(entry_path))
        return std::unexpected(StartupError{entry_missing_message(utf8_lossy(entry_path)), ""});

    (void)platform::create_dir_all(launch.data_dir);
    std::string resources_dir = resources_dir_of(launch.app_dir);

    // Captures launch by reference, so it is only valid inside this call; the tail is read at the
    // moment of each failure.
    auto start_failure = [&](std::string_view error_text) {
        return std::unexpected(StartupError{start_failed_message(utf8_lossy(launch.node_program), error_text),
                                            read_log_tail(launch.log_path)});
    };
    auto program = resolve_program(launch.node_program);
    if (!program)
        return start_failure(program.error());

    platform::SpawnRequest request{
        .program = *program,
        .args = {entry_path},
        .working_dir = launch.app_dir,
        // The launch's environment, not the program's own: what the window shell set for the
        // web engine is not meant for the back end.
        .environment = child_environment(
            platform::launch_environment(),
            backend_environment_additions(launch.port, launch.python, launch.data_dir, resources_dir,
                                          platform::current_pid())),
    };
    auto started = platform::spawn_piped(request);
    if (!started)
        return start_failure(started.error().describe());

    // The pumps take ownership of the pipe ends, and started->child is moved out only after both
    // pipes have been moved.
    start_log_pump(LogPump{.log_path = launch.log_path,
                           .tag = std::string(STDOUT_TAG),
                           .pipe = std::move(started->stdout_read)});
    start_log_pump(LogPump{.log_path = launch.log_path,
                           .tag = std::string(STDERR_TAG),
                           .pipe = std::move(started->stderr_read)});
    return std::move(started->child);
}

} // namespace tarnwick
