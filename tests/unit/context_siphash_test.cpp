// SipHash: one round function parametrised by its round counts. The 2-4 results are the
// reference implementation's published vectors (key 00..0f, message 00 01 02 …), the 1-3
// 64-bit results with a zero key are CPython's bytes hash under PYTHONHASHSEED=0 (SipHash-1-3
// there), and the 1-3 128-bit results were computed with this code once both of those agreed.
#include "context/siphash.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using tarnwick::SipHash128;
using tarnwick::SipKey;

constexpr SipKey reference_key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

std::vector<std::uint8_t> counting(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

struct Vector64 {
    int c, d;
    SipKey key;
    std::size_t length;
    std::uint64_t expected;
};

class SipHash64 : public testing::TestWithParam<Vector64> {};

TEST_P(SipHash64, MatchesPublishedValue) {
    const Vector64& v = GetParam();
    EXPECT_EQ(tarnwick::siphash_64(v.c, v.d, v.key, counting(v.length)), v.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SipHash64,
    testing::Values(
        // SipHash-2-4, reference vectors: empty, 1 and 2 bytes, and the paper's 15-byte example.
        Vector64{2, 4, reference_key, 0, 0x726fdb47dd0e0e31ULL},
        Vector64{2, 4, reference_key, 1, 0x74f839c593dc67fdULL},
        Vector64{2, 4, reference_key, 2, 0x0d6c8009d9a94f5aULL},
        Vector64{2, 4, reference_key, 15, 0xa129ca6149be45e5ULL},
        // SipHash-1-3, zero key: a partial block, exactly one block, 15 bytes, 63 bytes.
        Vector64{1, 3, SipKey{0, 0}, 1, 0x68a914128e01e473ULL},
        Vector64{1, 3, SipKey{0, 0}, 7, 0x2f098ab0c751325aULL},
        Vector64{1, 3, SipKey{0, 0}, 8, 0xead411e67ebe2eeaULL},
        Vector64{1, 3, SipKey{0, 0}, 15, 0xf30eb725bb91c9eaULL},
        Vector64{1, 3, SipKey{0, 0}, 63, 0x385d3e39e5f37359ULL}));

struct Vector128 {
    int c, d;
    std::size_t length;
    SipHash128 expected;
};

class SipHash128Wide : public testing::TestWithParam<Vector128> {};

TEST_P(SipHash128Wide, MatchesKnownValue) {
    const Vector128& v = GetParam();
    EXPECT_EQ(tarnwick::siphash_128(v.c, v.d, reference_key, counting(v.length)), v.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SipHash128Wide,
    testing::Values(
        // Reference 128-bit vectors: bytes a3 81 7f 04 … 93 and da 87 c1 d8 … 45.
        Vector128{2, 4, 0, {0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL}},
        Vector128{2, 4, 1, {0x44af996bd8c187daULL, 0x45fc229b11597634ULL}},
        // SipHash-1-3, 128-bit, as the page table uses it.
        Vector128{1, 3, 0, {0xbea58827b2bc7ee7ULL, 0x013030dd6adb62fdULL}},
        Vector128{1, 3, 1, {0xa8edd36004376ffcULL, 0x63f02f2bcc73055eULL}},
        Vector128{1, 3, 7, {0xc3e0aaf223b98410ULL, 0x77ab4808c82e2fa6ULL}},
        Vector128{1, 3, 8, {0xb4dae3d5e1fe12aaULL, 0x99c7f935ab164f72ULL}},
        Vector128{1, 3, 15, {0x6c52bdb205557ec1ULL, 0x09017e1eeccd2129ULL}},
        Vector128{1, 3, 16, {0xeb8e511557d9a8d0ULL, 0x93179e3df8b013b5ULL}},
        Vector128{1, 3, 63, {0x6f42fe4ee300584cULL, 0xad6052a70a6b9f07ULL}}));

TEST(SipHash, ShorthandIsOneThreeWide) {
    const auto message = counting(11);
    EXPECT_EQ(tarnwick::siphash_1_3_128(reference_key, message),
              tarnwick::siphash_128(1, 3, reference_key, message));
}

} // namespace
