// The default window icon from the compiled-in icon resource.
#include "context/window_icon.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel at(const ws::Icon& icon, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * icon.width + x) * 4;
    return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

// The artwork's sky, #1d4e63: red and blue differ, so a swapped channel order shows.
void expect_sky(const Pixel& p) {
    EXPECT_LE(std::abs(p.r - 0x1d), 3) << p.r;
    EXPECT_LE(std::abs(p.g - 0x4e), 3) << p.g;
    EXPECT_LE(std::abs(p.b - 0x63), 3) << p.b;
    EXPECT_EQ(p.a, 255);
}

TEST(WindowIcon, DefaultIsThirtyTwoPixelsOfRgba) {
    EXPECT_EQ(tarnwick::FALLBACK_ICON_SIZE, 32u);
    const auto icon = tarnwick::load_default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    // Rounded corners are clear; the top middle is sky; the bottom middle is water.
    EXPECT_EQ(at(*icon, 0, 0).a, 0);
    EXPECT_EQ(at(*icon, 31, 31).a, 0);
    expect_sky(at(*icon, 16, 4));
    const Pixel water = at(*icon, 4, 27);
    EXPECT_GT(water.g, 110) << "water, not sky: rows run top to bottom";
    EXPECT_EQ(water.a, 255);
}

TEST(WindowIcon, EverySideComesOutSquareAndWhole) {
    // Sides of the resource, between them (scaled down from the next one) and above the largest.
    for (std::uint32_t side : {16u, 24u, 40u, 48u, 100u, 256u, 300u}) {
        const auto icon = tarnwick::load_window_icon(side);
        ASSERT_TRUE(icon) << side;
        EXPECT_EQ(icon->width, side);
        EXPECT_EQ(icon->height, side);
        EXPECT_EQ(icon->rgba.size(), std::size_t{side} * side * 4) << side;
        expect_sky(at(*icon, side / 2, side / 8));
    }
}

TEST(WindowIcon, NoIconForImpossibleSides) {
    EXPECT_FALSE(tarnwick::load_window_icon(0));
    EXPECT_FALSE(tarnwick::load_window_icon(1u << 20));
}

TEST(WindowIcon, SystemWithoutAnIconSizeGetsTheFallback) {
    EXPECT_EQ(tarnwick::icon_side(0), 32u);
    EXPECT_EQ(tarnwick::icon_side(-1), 32u);
    EXPECT_EQ(tarnwick::icon_side(48), 48u);
}

} // namespace
