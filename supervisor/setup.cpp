#include "supervisor/setup.h"

#include "supervisor/backend_address.h"
#include "supervisor/backend_log.h"
#include "supervisor/backend_process.h"
#include "supervisor/discovery.h"
#include "supervisor/port.h"
#include "supervisor/readiness.h"
#include "supervisor/startup_error.h"

#include "common/shell_state.h"

#include "platform/process.h"
#include "platform/system.h"

#include <memory>

namespace tarnwick {

namespace {

template <class T>
std::optional<std::string> value_or_none(const ws::Result<T>& result) {
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<std::string> value_or_none(const platform::Result<std::string>& result) {
    if (!result)
        return std::nullopt;
    return *result;
}

// The back end exited early or gave no answer: the tail is read first, then the process
// record goes (the process itself is not waited for).
StartupError wait_failure(const WaitOutcome& outcome, const std::string& log_path) {
    if (const auto* exited = std::get_if<BackendExited>(&outcome)) {
        std::optional<std::string> name;
        if (exited->status.signal)
            name = platform::signal_name(*exited->status.signal);
        return StartupError{exited_early_message(exit_status_text(exited->status, name)), read_log_tail(log_path)};
    }
    return StartupError{no_answer_message(), read_log_tail(log_path)};
}

} // namespace

ws::Result<> setup_app(ws::AppHandle& app, const OpenMainWindow& open_main_window) {
    app.manage(std::make_unique<Shell>());

    const auto path = app.path();
    BackendFolders folders =
        resolve_folders(value_or_none(path.resource_dir()), value_or_none(path.app_data_dir()),
                        value_or_none(path.app_log_dir()));
    (void)platform::create_dir_all(folders.log_dir);
    std::string node = find_node(platform::env_var("TW_NODE_BIN"), value_or_none(platform::current_exe()),
                                 platform::path_exists);
    // The resource folder is asked for again, as the first lookup did not keep it.
    std::optional<std::string> python = find_python(platform::env_var("TW_PYTHON"), value_or_none(path.resource_dir()),
                                                    folders.app_dir, platform::path_exists);

    write_log_header(folders.log_path);

    std::optional<std::uint16_t> port = find_free_port();
    if (!port) {
        report_startup_failure(app, StartupError{no_free_port_message(), read_log_tail(folders.log_path)});
        return {};
    }

    // Asked to end already: start nothing that the exit would have to stop.
    if (app.end_requested())
        return {};

    auto started = start_backend(BackendLaunch{
        .node_program = node,
        .python = python,
        .app_dir = folders.app_dir,
        .data_dir = folders.data_dir,
        .log_path = folders.log_path,
        .port = *port,
    });
    if (!started) {
        report_startup_failure(app, started.error());
        return {};
    }
    platform::Child child = std::move(*started);
    // The web engine starts while the back end does; the window comes only once it answers.
    app.prepare_web_engine();

    const BackendAddresses addresses = backend_addresses(*port);
    WaitOutcome outcome = wait_for_backend(child, *port, STARTUP_TIMEOUT, [&app](std::chrono::milliseconds pause) {
        return app.sleep_unless_end_requested(pause);
    });
    // The program is being ended: its exit event stops the back end, as after a close. A back
    // end that ended meanwhile is no failed start: a Ctrl+C reaches it too.
    if (std::holds_alternative<BackendAbandoned>(outcome) || app.end_requested()) {
        app.state<Shell>().store_child(std::move(child));
        return {};
    }
    if (!std::holds_alternative<BackendReady>(outcome)) {
        StartupError error = wait_failure(outcome, folders.log_path);
        { platform::Child released = std::move(child); }
        report_startup_failure(app, error);
        return {};
    }

    Shell& shell = app.state<Shell>();
    shell.store_child(std::move(child));
    shell.set_origin(addresses.base_url);

    std::string start_url = form_start_url(addresses.base_url, platform::env_var("TW_START_PATH"));
    auto parsed = url::parse(start_url);
    if (!parsed) {
        report_startup_failure(app, StartupError{invalid_address_message(parsed.error()), ""});
        return {};
    }

    // No window for a program that is being ended.
    if (app.end_requested())
        return {};
    if (auto failure = open_main_window(app, addresses.nav_origin, *parsed)) {
        report_startup_failure(app, StartupError{*failure, ""});
        return {};
    }
    return {};
}

} // namespace tarnwick
