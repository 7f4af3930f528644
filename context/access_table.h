// The program's access table: which commands the main window may call, and from which pages.
#pragma once

#include "context/backend_ports.h"
#include "context/page_commands.h"
#include "windowshell/access.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnwick {

// A constant text with room for one remote page pattern.
struct PatternText {
    std::array<char, 32> chars{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

namespace detail {
constexpr PatternText remote_pattern(std::uint16_t port, bool any_path) {
    PatternText text;
    for (char c : BACKEND_ADDRESS_START)
        text.chars[text.size++] = c;
    char digits[5]{};
    int count = 0;
    for (unsigned rest = port; count == 0 || rest != 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    while (count > 0)
        text.chars[text.size++] = digits[--count];
    if (any_path)
        for (char c : std::string_view("/**"))
            text.chars[text.size++] = c;
    return text;
}
} // namespace detail

// The back end's pages: for each port of BACKEND_PORTS in order, "http://127.0.0.1:PORT" and
// "http://127.0.0.1:PORT/**". Made from BACKEND_PORTS so the two cannot drift apart.
inline constexpr std::array<PatternText, 2 * BACKEND_PORTS.size()> REMOTE_PAGE_PATTERNS = [] {
    std::array<PatternText, 2 * BACKEND_PORTS.size()> patterns{};
    for (std::size_t i = 0; i < BACKEND_PORTS.size(); ++i) {
        patterns[2 * i] = detail::remote_pattern(BACKEND_PORTS[i], false);
        patterns[2 * i + 1] = detail::remote_pattern(BACKEND_PORTS[i], true);
    }
    return patterns;
}();

// The window shell's catalogue, and the core default set plus the page commands granted to
// the window "main" from own pages and REMOTE_PAGE_PATTERNS. A pattern that does not compile
// is fatal.
ws::AccessTable build_access_table();

} // namespace tarnwick
