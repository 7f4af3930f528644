// One command call from a page: name, JSON arguments, the calling web view and the reply.
#pragma once

#include "windowshell/app.h"
#include "windowshell/error.h"
#include "windowshell/window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ws {

namespace detail {
struct InvokeCore;
}

class Invoke {
public:
    explicit Invoke(std::unique_ptr<detail::InvokeCore> core);
    Invoke(Invoke&&) noexcept;
    ~Invoke(); // an unanswered call is rejected

    std::string_view command() const;

    // The window that holds the calling web view (it must be a window built with its web view).
    Result<Window> window() const;

    // Managed state of type T for the argument `name`, or the shell's rejection text.
    template <class T>
    Result<T*> state(std::string_view name) const {
        if (T* value = app().try_state<T>())
            return value;
        return fail(missing_state_text(name));
    }

    // "key" as a JSON string; an error when missing, not a string, or raw-byte arguments.
    Result<std::string> required_string(std::string_view key) const;
    // "key" as any JSON value; none for absent or null; an error only for raw-byte arguments.
    Result<std::optional<nlohmann::json>> optional_json(std::string_view key) const;

    // Answers exactly once: a ready JSON text, or a rejection text (sent as a JSON string).
    void resolve_json(std::string json_text);
    void reject(std::string text);

    AppHandle app() const;

private:
    std::string missing_state_text(std::string_view name) const;
    std::unique_ptr<detail::InvokeCore> m_core;
};

} // namespace ws
