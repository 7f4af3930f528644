/*
 * Turns the page's "#rrggbb" background text into an opaque colour: hex_digit gives each
 * character's value, and parse_hex_color pairs the six digits into red, green and blue bytes,
 * answering nothing on a wrong length, prefix or digit.
 */
#include "shell/color.h"

#include <cstdint>

namespace tarnwick {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

std::optional<ws::Rgba> parse_hex_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint8_t channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        auto high = hex_digit(text[1 + 2 * i]);
        auto low = hex_digit(text[2 + 2 * i]);
        if (!high || !low)
            return std::nullopt;
        // "#1a2B3c" gives red 1<<4|10 = 26, green 43 and blue 60; alpha is always 255.
        channels[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return ws::Rgba{.r = channels[0], .g = channels[1], .b = channels[2], .a = 255};
}

} // namespace tarnwick
