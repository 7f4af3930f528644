// Errors of the window shell: a display text that is shown to pages and users unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ws {

struct Error {
    std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// Writes the message and a line feed to standard error and ends the process at once,
// without unwinding (std::abort).
[[noreturn]] void fatal(std::string_view message);

} // namespace ws
