/*
 * Computes SipHash with any number of compression and finalization rounds and a 64- or 128-bit
 * result. absorb sets the four state words from the key, mixes in each 8-byte little-endian block
 * and then a final block carrying the length, and the two public functions finish from that state
 * with their own constants and rounds.
 */
#include "context/siphash.h"

#include <bit>
#include <cstddef>

namespace tarnwick {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void rounds(int count) {
        for (int i = 0; i < count; ++i)
            round();
    }
    std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

// Initialisation and compression, shared by both widths; leaves the state ready for the
// finalisation constant.
SipState absorb(int compression_rounds, SipKey key, bool wide,
                std::span<const std::uint8_t> message) {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    if (wide)
        s.v1 ^= 0xee;

    // Example: an 11-byte message has one whole block, bytes 0..7; bytes 8..10 go into the final
    // block.
    const std::size_t whole = message.size() - message.size() % 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = load_le(message.data() + at, 8);
        s.v3 ^= m;
        s.rounds(compression_rounds);
        s.v0 ^= m;
    }
    // Only the low 8 bits of the length survive the shift into the top byte, so lengths 11 and 267
    // mark the final block alike; for a length divisible by 8, the final block holds the length
    // byte alone.
    const std::uint64_t last = (std::uint64_t{message.size()} << 56) |
                               load_le(message.data() + whole, message.size() - whole);
    s.v3 ^= last;
    s.rounds(compression_rounds);
    s.v0 ^= last;
    return s;
}

} // namespace

std::uint64_t siphash_64(int compression_rounds, int finalization_rounds, SipKey key,
                         std::span<const std::uint8_t> message) {
    SipState s = absorb(compression_rounds, key, false, message);
    s.v2 ^= 0xff;
    s.rounds(finalization_rounds);
    return s.fold();
}

SipHash128 siphash_128(int compression_rounds, int finalization_rounds, SipKey key,
                       std::span<const std::uint8_t> message) {
    SipState s = absorb(compression_rounds, key, true, message);
    s.v2 ^= 0xee;
    s.rounds(finalization_rounds);
    SipHash128 out;
    out.first = s.fold();
    // The second word continues from the state that gave the first, with further finalization
    // rounds.
    s.v1 ^= 0xdd;
    s.rounds(finalization_rounds);
    out.second = s.fold();
    return out;
}

} // namespace tarnwick
