/*
 * Serves the program's pages from constant data: a path is hashed to one slot of a perfect-hash
 * map, the slot's stored path is compared byte for byte, and that slot's Brotli stream is
 * decompressed afresh on each request. perfect_hash_slot turns a path into a slot,
 * brotli_decompress turns a stored stream into bytes, and AssetTable joins them for the window
 * shell, together with the per-page CSP hashes. make_asset_table builds the one table the program
 * uses from the entries below.
 */
#include "context/asset_table.h"

#include "context/embedded_pages.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <memory>
#include <vector>

namespace tarnwick {

std::optional<std::size_t> perfect_hash_slot(std::uint64_t map_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view path) {
    // Without this check, the modulo operations below would divide by zero on an empty map.
    if (displacements.empty() || entry_count == 0)
        return std::nullopt;

    // Length prefix, then the bytes: the same input layout the table was built with.
    std::vector<std::uint8_t> message(8 + path.size());
    const std::uint64_t length = path.size();
    // Example: "/index.html" is 11 bytes, so the message is 19 bytes: 0x0B, seven zero bytes, then
    // the path.
    for (int i = 0; i < 8; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(path.begin(), path.end(), message.begin() + 8);

    const SipHash128 hash = siphash_1_3_128(SipKey{0, map_key}, message);
    const auto g = static_cast<std::uint32_t>(hash.first >> 32);
    const auto f1 = static_cast<std::uint32_t>(hash.first);
    const auto f2 = static_cast<std::uint32_t>(hash.second);
    const auto& [d1, d2] = displacements[g % displacements.size()];
    const std::uint32_t mixed = d2 + f1 * d1 + f2;
    return mixed % entry_count;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    while (true) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Output is copied out after every call, whatever the result, because the call that
        // succeeds may still have written its last bytes into the chunk.
        out.insert(out.end(), chunk.data(), next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the stored page is not what was built.
            if (available_in != 0)
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // The whole stream is given at once, so a call that asks for more input means the stream
        // is truncated.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

void AssetTable::prepare_pages(ws::AppHandle&) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get_page(std::string_view path) const {
    const StoredPage* stored = page_map.find(path);
    if (!stored)
        return std::nullopt;
    return brotli_decompress(*stored);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
AssetTable::list_pages() const {
    // The listed spans are the stored Brotli streams, not decompressed pages.
    return {page_map.entries.begin(), page_map.entries.end()};
}

std::vector<std::string_view> AssetTable::hashes_for_page(std::string_view path) const {
    std::vector<std::string_view> hashes(global_csp_hashes.begin(), global_csp_hashes.end());
    if (const CspHashes* own = page_csp_hashes.find(path))
        hashes.insert(hashes.end(), own->begin(), own->end());
    return hashes;
}

namespace {

// With one pair (0, 0), g % 1 picks it and the slot is f2 % 1 = 0, so every path lands on the
// single entry and find decides by the path comparison alone.
constexpr std::array<Displacement, 1> page_displacements{{{0, 0}}};
constexpr std::array<std::pair<std::string_view, StoredPage>, 1> page_entries{{
    {"/index.html", StoredPage(embedded::index_html_br)},
}};

} // namespace

AssetTable make_asset_table() {
    return AssetTable(PerfectHashMap<StoredPage>{PAGE_MAP_KEY, page_displacements, page_entries},
                      CspHashes{}, PerfectHashMap<CspHashes>{PAGE_MAP_KEY, {}, {}});
}

} // namespace tarnwick
