/*
 * Wraps one command call's InvokeCore: it gives the command name, the app handle, the calling
 * window and typed reads of the JSON arguments, and answers the call through the core's reply
 * callback. Both resolve_json and reject go through answer_once, so only the first answer reaches
 * the reply. An Invoke destroyed without an answer rejects itself with the not-found text, while a
 * moved-from one holds no core and sends nothing.
 */
#include "windowshell/invoke.h"

#include "invoke_core.h"

#include <utility>

namespace ws {

namespace detail {

std::string not_found_text(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

// For example, command "open", key "path" and why "bad" give "invalid args `path` for command
// `open`: bad".
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(why);
}

} // namespace detail

Invoke::Invoke(std::unique_ptr<detail::InvokeCore> core) : m_core(std::move(core)) {}
Invoke::Invoke(Invoke&&) noexcept = default;

// The null check covers a moved-from Invoke, whose core went to the new owner.
Invoke::~Invoke() {
    if (m_core && !m_core->answered)
        reject(detail::not_found_text(m_core->command));
}

std::string_view Invoke::command() const { return m_core->command; }

AppHandle Invoke::app() const { return AppHandle(m_core->core); }

Result<Window> Invoke::window() const {
    if (auto window = app().get_webview_window(m_core->window_label))
        return *window;
    // Reached when the window label names no web view window.
    return fail("the calling web view does not belong to a window built with its web view");
}

std::string Invoke::missing_state_text(std::string_view name) const {
    return "state not managed for field `" + std::string(name) + "` on command `" + m_core->command +
           "`. You must call `.manage()` before using this command";
}

Result<std::string> Invoke::required_string(std::string_view key) const {
    const auto& args = m_core->args;
    if (!args.is_object())
        return fail(detail::argument_error_text(m_core->command, key, "the arguments are not a JSON object"));
    const auto found = args.find(key);
    // A null value counts as missing, just like an absent key.
    if (found == args.end() || found->is_null())
        return fail(detail::argument_error_text(m_core->command, key,
                                                "command " + m_core->command + " missing required key " +
                                                    std::string(key)));
    if (!found->is_string())
        return fail(detail::argument_error_text(m_core->command, key,
                                                "invalid type: " + std::string(found->type_name()) +
                                                    ", expected a string"));
    return found->get<std::string>();
}

// Never fails: non-object arguments, an absent key or null all give an empty optional, and any
// other JSON type is returned unchanged.
Result<std::optional<nlohmann::json>> Invoke::optional_json(std::string_view key) const {
    const auto& args = m_core->args;
    if (!args.is_object())
        return std::optional<nlohmann::json>{};
    const auto found = args.find(key);
    if (found == args.end() || found->is_null())
        return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>{*found};
}

namespace {

// A call is answered once; later answers are dropped.
void answer_once(detail::InvokeCore& core, bool ok, std::string text) {
    if (core.answered)
        return;
    // Set even when there is no reply, so the destructor does not reject afterwards.
    core.answered = true;
    if (core.reply)
        core.reply(ok, std::move(text));
}

} // namespace

void Invoke::resolve_json(std::string json_text) { answer_once(*m_core, true, std::move(json_text)); }

void Invoke::reject(std::string text) { answer_once(*m_core, false, std::move(text)); }

} // namespace ws
