// SipHash (Aumasson and Bernstein) with a choice of rounds and output width. The page table
// is keyed with SipHash-1-3 and 128-bit output; the other variants exist so that the shared
// round code can be checked against the published SipHash-2-4 vectors.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// A 128-bit result as the reference writes it: `first` is bytes 0..7 (little-endian), `second`
// bytes 8..15.
struct SipHash128 {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

std::uint64_t siphash_64(int compression_rounds, int finalization_rounds, SipKey key,
                         std::span<const std::uint8_t> message);
SipHash128 siphash_128(int compression_rounds, int finalization_rounds, SipKey key,
                       std::span<const std::uint8_t> message);

inline SipHash128 siphash_1_3_128(SipKey key, std::span<const std::uint8_t> message) {
    return siphash_128(1, 3, key, message);
}

} // namespace tarnwick
