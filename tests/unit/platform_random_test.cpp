// Random bytes: every byte of the buffer is filled, and two fills differ.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform {
namespace {

TEST(RandomBytes, FillsTheWholeBufferAndDiffersEachTime) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{32}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        std::vector<std::byte> first(size), second(size);
        ASSERT_TRUE(fill_random(first));
        ASSERT_TRUE(fill_random(second));
        if (size == 1)
            continue; // one byte repeats by chance too often to compare
        EXPECT_NE(first, second);
        // A fill that stopped early leaves the zeros of the new buffer at its end.
        const auto tail_is_zero = [](const std::vector<std::byte>& bytes) {
            return std::all_of(bytes.end() - 32, bytes.end(), [](std::byte b) { return b == std::byte{0}; });
        };
        EXPECT_FALSE(tail_is_zero(first));
        EXPECT_FALSE(tail_is_zero(second));
    }
}

} // namespace
} // namespace platform
