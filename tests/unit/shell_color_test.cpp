#include "shell/color.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tarnwick::parse_hex_color;

TEST(ParseHexColor, ReadsSixDigitsOfEitherCaseAsOpaqueColour) {
    struct Case {
        std::string text;
        ws::Rgba colour;
    };
    const Case cases[] = {
        {"#1E90ff", {30, 144, 255, 255}},
        {"#000000", {0, 0, 0, 255}},
        {"#FFFFFF", {255, 255, 255, 255}},
        {"#aBcDeF", {0xAB, 0xCD, 0xEF, 255}},
        {"#0a0B0c", {10, 11, 12, 255}},
        {"#09afAF", {0x09, 0xAF, 0xAF, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto colour = parse_hex_color(c.text);
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(*colour, c.colour);
    }
}

TEST(ParseHexColor, AnyOtherTextGivesNoColour) {
    const std::string cases[] = {
        "",
        "#",
        "1E90ff",     // no "#"
        "#1E90f",     // five digits
        "#1E90ff0",   // seven digits
        "#1E90ff00",  // eight digits
        " #1E90ff",   // leading blank
        "#1E90ff ",   // trailing blank
        "#1E 0ff",    // blank inside
        "#1E90fg",    // not a hex digit
        "#G00000",
        "##1E90f",    // second "#"
        "#1E#0ff",
        "#-10000",
        "#+10000",
        "#0x1E90",
        "1E90ff#",
        "#１E90ff",   // full-width digit (non-ASCII)
        "#1E90f\xC3", // a non-ASCII byte as the sixth digit
        std::string("#1E90f\0", 7),
        "red",
        "rgb(30,144,255)",
        "#fff",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_hex_color(text), std::nullopt);
    }
}

} // namespace
