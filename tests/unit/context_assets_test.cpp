// The embedded page table: lookup by exact path, the stored stream's form, the placeholder.
#include "context/asset_table.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tarnwick::AssetTable;
using tarnwick::Displacement;
using tarnwick::PerfectHashMap;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> placeholder_on_disk() {
    return read_file(std::string(TARNWICK_SOURCE_DIR) + "/frontend-placeholder/index.html");
}

TEST(AssetTable, IndexIsThePlaceholderByteForByte) {
    const AssetTable table = tarnwick::make_asset_table();
    const auto page = table.get_page("/index.html");
    ASSERT_TRUE(page);
    const auto expected = placeholder_on_disk();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(*page, expected);
}

TEST(AssetTable, OnlyTheExactPathAnswers) {
    const AssetTable table = tarnwick::make_asset_table();
    for (std::string_view path : {"/index.htm", "index.html", "/index.html/", "/INDEX.HTML",
                                  "/index.html ", "/", "", "/index.html?x"})
        EXPECT_FALSE(table.get_page(path)) << '"' << path << '"';
}

TEST(AssetTable, ListsTheOneStoredPage) {
    const AssetTable table = tarnwick::make_asset_table();
    const auto pages = table.list_pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].first, "/index.html");
    // Stored compressed: the listed bytes are the stream, not the page.
    EXPECT_EQ(tarnwick::brotli_decompress(pages[0].second), placeholder_on_disk());
}

TEST(AssetTable, NoContentSecurityHashes) {
    const AssetTable table = tarnwick::make_asset_table();
    for (std::string_view path : {"/index.html", "/other.html", ""})
        EXPECT_TRUE(table.hashes_for_page(path).empty()) << path;
    EXPECT_TRUE(table.page_csp_hashes.displacements.empty());
    EXPECT_TRUE(table.page_csp_hashes.entries.empty());
    EXPECT_EQ(table.page_csp_hashes.key, tarnwick::PAGE_MAP_KEY);
    EXPECT_EQ(table.page_map.key, 0xE207DE9EB6020399ULL);
    ASSERT_EQ(table.page_map.displacements.size(), 1u);
    EXPECT_EQ(table.page_map.displacements[0], (Displacement{0, 0}));
}

// Reads the stream header bits (least significant bit first), RFC 7932 section 9.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    unsigned read(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++m_bit)
            value |= ((m_bytes[m_bit / 8] >> (m_bit % 8)) & 1u) << i;
        return value;
    }

  private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_bit = 0;
};

TEST(AssetTable, StoredPageIsOneLastMetaBlockWithA22BitWindow) {
    const auto stream = tarnwick::make_asset_table().list_pages().at(0).second;
    ASSERT_GE(stream.size(), 2u);
    BitReader bits(stream);
    // WBITS: 1, then 3 bits n != 0 for a window of 17 + n bits.
    ASSERT_EQ(bits.read(1), 1u);
    EXPECT_EQ(17 + bits.read(3), 22u);
    EXPECT_EQ(bits.read(1), 1u) << "ISLAST: the first meta-block is the last";
    EXPECT_EQ(bits.read(1), 0u) << "ISLASTEMPTY: and it carries the page";
    // A stream that decodes whole with no bytes left over has nothing after that block.
    EXPECT_TRUE(tarnwick::brotli_decompress(stream));
}

TEST(BrotliDecompress, RefusesDamagedStreams) {
    const auto stream = tarnwick::make_asset_table().list_pages().at(0).second;
    const std::vector<std::uint8_t> whole(stream.begin(), stream.end());

    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 1);
    EXPECT_FALSE(tarnwick::brotli_decompress(truncated));

    std::vector<std::uint8_t> trailing = whole;
    trailing.push_back(0);
    EXPECT_FALSE(tarnwick::brotli_decompress(trailing));

    EXPECT_FALSE(tarnwick::brotli_decompress({}));
}

TEST(AssetTable, PlaceholderPageHasTheAgreedForm) {
    const auto bytes = placeholder_on_disk();
    const std::string page(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = page.find("\r\n", at);
        lines.push_back(page.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1)
        << "every line feed follows a carriage return";
    EXPECT_EQ(lines[0], "<!doctype html>");
    EXPECT_EQ(lines[1], "<html lang=\"zh-CN\">");
    EXPECT_EQ(lines[2], "  <head>");
    EXPECT_EQ(lines[3], "    <meta charset=\"utf-8\" />");
    EXPECT_EQ(lines[4], "    <title>Tarnwick</title>");
    EXPECT_EQ(lines[5], "  </head>");
    EXPECT_EQ(lines[6], "  <body>");
    EXPECT_TRUE(lines[7].starts_with("    <!-- ")) << lines[7];
    EXPECT_EQ(lines[7].find("-->"), std::string::npos);
    EXPECT_TRUE(lines[8].starts_with("         ") && lines[8][9] != ' ') << lines[8];
    EXPECT_TRUE(lines[8].ends_with(" -->")) << lines[8];
    EXPECT_NE(lines[8].find("http://127.0.0.1:PORT/"), std::string::npos);
    EXPECT_EQ(lines[9], "  </body>");
    EXPECT_EQ(lines[10], "</html>");
}

// The lookup itself, on a two-page map whose displacement is searched here the way a table
// generator would: each page must be found in its own slot and nowhere else.
TEST(PerfectHashMap, SeparatesTwoPagesAndChecksTheWholePath) {
    const std::string_view a = "/a.html", b = "/b.html";
    std::array<Displacement, 1> displacements{};
    std::optional<std::size_t> slot_a, slot_b;
    for (std::uint32_t d = 0; d < 64; ++d) {
        displacements[0] = {d, 0};
        slot_a = tarnwick::perfect_hash_slot(tarnwick::PAGE_MAP_KEY, displacements, 2, a);
        slot_b = tarnwick::perfect_hash_slot(tarnwick::PAGE_MAP_KEY, displacements, 2, b);
        if (slot_a != slot_b)
            break;
    }
    ASSERT_TRUE(slot_a && slot_b && *slot_a != *slot_b);

    std::array<std::pair<std::string_view, int>, 2> entries{};
    entries[*slot_a] = {a, 1};
    entries[*slot_b] = {b, 2};
    const PerfectHashMap<int> map{tarnwick::PAGE_MAP_KEY, displacements, entries};
    ASSERT_TRUE(map.find(a));
    EXPECT_EQ(*map.find(a), 1);
    ASSERT_TRUE(map.find(b));
    EXPECT_EQ(*map.find(b), 2);
    EXPECT_FALSE(map.find("/c.html"));

    const PerfectHashMap<int> empty{tarnwick::PAGE_MAP_KEY, {}, {}};
    EXPECT_FALSE(empty.find(a));
}

} // namespace
