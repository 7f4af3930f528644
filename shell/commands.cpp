/*
 * Dispatches the four page commands. invoke_handler matches the command name, and each handler
 * first takes the calling window and the Shell state, then runs the caller guard before it touches
 * the window or the dropped paths. Window actions map to window-shell calls whose errors become
 * rejection texts, state queries answer a JSON boolean, and the drop-path command answers the list
 * taken from Shell. Each failure path rejects the call once and returns at once.
 */
#include "shell/commands.h"

#include "shell/caller_guard.h"
#include "shell/color.h"

#include "context/page_commands.h"

#include "common/shell_state.h"

#include <array>

namespace tarnwick {

std::optional<PageCommand> match_page_command(std::string_view name) {
    struct NamedCommand {
        std::string_view name;
        PageCommand command;
    };
    static constexpr std::array<NamedCommand, 4> named_commands{{
        {WINDOW_COMMAND, PageCommand::Window},
        {WINDOW_STATE_COMMAND, PageCommand::WindowState},
        {WINDOW_FULLSCREEN_COMMAND, PageCommand::WindowFullscreen},
        {TAKE_DROP_PATHS_COMMAND, PageCommand::TakeDropPaths},
    }};
    // Keeps this table and PAGE_COMMANDS the same length, so a command added to one but not the
    // other stops the build.
    static_assert(named_commands.size() == PAGE_COMMANDS.size());
    for (const NamedCommand& named : named_commands) {
        if (name == named.name)
            return named.command;
    }
    return std::nullopt;
}

std::optional<WindowAction> match_window_action(std::string_view action) {
    if (action == "minimize")
        return WindowAction::Minimize;
    if (action == "toggle-max")
        return WindowAction::ToggleMax;
    if (action == "start-drag")
        return WindowAction::StartDrag;
    if (action == "close")
        return WindowAction::Close;
    if (action == "background")
        return WindowAction::Background;
    return std::nullopt;
}

std::string unknown_action_text(std::string_view action) {
    return "未知窗口动作：" + std::string(action);
}

// An absent value, or a JSON value that is not a string, yields "", which parse_hex_color refuses,
// so the background stays as it was.
std::string background_colour_text(const std::optional<nlohmann::json>& value) {
    if (value && value->is_string())
        return value->get<std::string>();
    return {};
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::expected<void, std::string> to_error_text(ws::Result<> outcome) {
    if (!outcome)
        return std::unexpected(std::move(outcome.error().text));
    return {};
}

void reply_drop_paths(ws::Invoke& call,
                      std::expected<std::vector<DropPath>, std::string> outcome) {
    if (!outcome) {
        call.reject(std::move(outcome.error()));
        return;
    }
    std::string json;
    json.reserve(128);
    write_drop_paths_json(*outcome, json);
    outcome->clear();
    call.resolve_json(std::move(json));
}

namespace {

// A state that cannot be read counts as false.
bool read_or_false(const ws::Result<bool>& state) { return state.value_or(false); }

// Each action answers the window shell's first error as text; "background" with colour text that
// does not parse is not an error and changes nothing.
std::expected<void, std::string> run_window_action(const ws::Window& window, WindowAction action,
                                                   const std::optional<nlohmann::json>& value) {
    switch (action) {
    case WindowAction::Minimize: return to_error_text(window.minimize());
    case WindowAction::ToggleMax:
        // A failed read selects maximise, like a restored window.
        if (read_or_false(window.is_maximized()))
            return to_error_text(window.unmaximize());
        return to_error_text(window.maximize());
    case WindowAction::StartDrag: return to_error_text(window.start_dragging());
    case WindowAction::Close: return to_error_text(window.close());
    case WindowAction::Background:
        if (auto colour = parse_hex_color(background_colour_text(value)))
            return to_error_text(window.set_background_color(*colour));
        return {};
    }
    return {};
}

// What every command takes first: the calling window and the shared state.
struct CallTarget {
    ws::Window window;
    Shell* shell;
};

// Rejects the call itself when the calling window or the "state" entry holding Shell cannot be
// had, so a caller that gets nothing back only returns.
std::optional<CallTarget> take_target(ws::Invoke& call) {
    auto window = call.window();
    if (!window) {
        call.reject(std::move(window.error().text));
        return std::nullopt;
    }
    auto shell = call.state<Shell>("state");
    if (!shell) {
        call.reject(std::move(shell.error().text));
        return std::nullopt;
    }
    return CallTarget{std::move(*window), *shell};
}

void window_command(ws::Invoke& call) {
    auto target = take_target(call);
    if (!target)
        return;
    // Argument errors are answered before the caller guard runs.
    auto action = call.required_string("action");
    if (!action) {
        call.reject(std::move(action.error().text));
        return;
    }
    auto value = call.optional_json("value");
    if (!value) {
        call.reject(std::move(value.error().text));
        return;
    }
    // The guard runs before the action name is matched, so a refused page sending an unknown
    // action gets the guard's refusal text, not the unknown-action text.
    if (auto verdict = check_window_call(target->window, *target->shell); !verdict) {
        call.reject(std::move(verdict.error()));
        return;
    }
    auto selected = match_window_action(*action);
    if (!selected) {
        call.reject(unknown_action_text(*action));
        return;
    }
    if (auto done = run_window_action(target->window, *selected, *value); !done) {
        call.reject(std::move(done.error()));
        return;
    }
    // The reply is the maximised state read again after the action; a failed read answers false.
    call.resolve_json(json_bool(read_or_false(target->window.is_maximized())));
}

void state_command(ws::Invoke& call, PageCommand command) {
    auto target = take_target(call);
    if (!target)
        return;
    if (auto verdict = check_window_call(target->window, *target->shell); !verdict) {
        call.reject(std::move(verdict.error()));
        return;
    }
    // WindowState reads the maximised state; WindowFullscreen, the only other command routed here,
    // reads the fullscreen state.
    ws::Result<bool> state = command == PageCommand::WindowState
                                 ? target->window.is_maximized()
                                 : target->window.is_fullscreen();
    call.resolve_json(json_bool(read_or_false(state)));
}

void take_drop_paths_command(ws::Invoke& call) {
    auto target = take_target(call);
    if (!target)
        return;
    if (auto verdict = check_window_call(target->window, *target->shell); !verdict) {
        // On refusal take_drop_paths is never called, so nothing is taken from Shell; the refusal
        // text still goes out through the same reply path.
        reply_drop_paths(call, std::unexpected(std::move(verdict.error())));
        return;
    }
    reply_drop_paths(call, target->shell->take_drop_paths());
}

} // namespace

// False leaves every name outside the four to the window shell; true means the chosen handler has
// already resolved or rejected the call.
bool invoke_handler(ws::Invoke& call) {
    auto command = match_page_command(call.command());
    if (!command)
        return false;
    switch (*command) {
    case PageCommand::Window: window_command(call); break;
    case PageCommand::WindowState:
    case PageCommand::WindowFullscreen: state_command(call, *command); break;
    case PageCommand::TakeDropPaths: take_drop_paths_command(call); break;
    }
    return true;
}

} // namespace tarnwick
