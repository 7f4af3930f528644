// The program's embedded pages: constant data compiled into the program, looked up by path
// through a perfect-hash map.
#pragma once

#include "context/siphash.h"
#include "windowshell/context.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace tarnwick {

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

// Slot choice of the hash-displace scheme. The path is hashed with SipHash-1-3 (128 bits)
// keyed by (0, map key) over its byte length as a little-endian u64 followed by its bytes.
// From the result's first word: g = high 32 bits, f1 = low 32 bits; f2 = low 32 bits of the
// second word. g % (number of pairs) picks (d1, d2); the slot is (d2 + f1 * d1 + f2) computed
// in wrapping 32-bit arithmetic, modulo the number of entries. None for an empty map.
std::optional<std::size_t> perfect_hash_slot(std::uint64_t map_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view path);

// A map from page path to Value whose slots were fixed when the program was built.
template <class Value> struct PerfectHashMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const std::pair<std::string_view, Value>> entries; // in slot order

    // The entry of the path's slot when its path is byte for byte the same.
    const Value* find(std::string_view path) const {
        const auto slot = perfect_hash_slot(key, displacements, entries.size(), path);
        if (!slot || entries[*slot].first != path)
            return nullptr;
        return &entries[*slot].second;
    }
};

using StoredPage = std::span<const std::uint8_t>;    // one Brotli stream
using CspHashes = std::span<const std::string_view>; // e.g. "'sha256-…'"

// Refers to constant data only; copying it copies the references.
class AssetTable final : public ws::Assets {
  public:
    PerfectHashMap<StoredPage> page_map;
    CspHashes global_csp_hashes;
    PerfectHashMap<CspHashes> page_csp_hashes;

    AssetTable(PerfectHashMap<StoredPage> pages, CspHashes global_hashes,
               PerfectHashMap<CspHashes> page_hashes)
        : page_map(pages), global_csp_hashes(global_hashes), page_csp_hashes(page_hashes) {}

    void prepare_pages(ws::AppHandle& app) override;
    std::optional<std::vector<std::uint8_t>> get_page(std::string_view path) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
    list_pages() const override;
    std::vector<std::string_view> hashes_for_page(std::string_view path) const override;
};

// Hash key of both maps of the program's table.
inline constexpr std::uint64_t PAGE_MAP_KEY = 0xE207DE9EB6020399ULL;

// The program's table: "/index.html", the placeholder page, and no CSP hashes.
AssetTable make_asset_table();

// Decompresses one whole Brotli stream; none when it is damaged or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

} // namespace tarnwick
