// The page's background colour text: exactly "#" and six ASCII hexadecimal digits (either
// case) give an opaque colour with the bytes those digits spell; everything else gives none.
#include "shell/color.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<int> digit_value(char c) {
    constexpr std::string_view lower = "0123456789abcdef";
    constexpr std::string_view upper = "0123456789ABCDEF";
    if (auto at = lower.find(c); at != std::string_view::npos)
        return static_cast<int>(at);
    if (auto at = upper.find(c); at != std::string_view::npos)
        return static_cast<int>(at);
    return std::nullopt;
}

std::optional<ws::Rgba> expected_colour(std::string_view text) {
    if (text.size() != 7 || text.front() != '#')
        return std::nullopt;
    int values[6];
    for (std::size_t i = 0; i < 6; ++i) {
        auto value = digit_value(text[1 + i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return ws::Rgba{static_cast<std::uint8_t>(values[0] * 16 + values[1]),
                    static_cast<std::uint8_t>(values[2] * 16 + values[3]),
                    static_cast<std::uint8_t>(values[4] * 16 + values[5]), 255};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::require(tarnwick::parse_hex_color(text) == expected_colour(text), "parse_hex_color agrees with the rule");
    // A valid text with each digit's case flipped names the same colour.
    if (auto colour = expected_colour(text)) {
        std::string flipped(text);
        for (char& c : flipped)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
        fuzz::require(tarnwick::parse_hex_color(flipped) == colour, "letter case does not matter");
    }
    return 0;
}
