// The program's JSON string rule, the lossy UTF-8 conversion and the DropPath JSON form.
#include "common/drop_path.h"
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace tarnwick {
namespace {

struct JsonCase {
    std::string text;
    std::string json;
};

TEST(JsonString, FollowsTheEscapeTable) {
    const JsonCase cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"C:\\a\\b.txt", R"("C:\\a\\b.txt")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        // Other control characters as \u00xx with lower-case hex digits.
        {std::string("\x00\x01\x0b\x1a\x1f", 5), R"("\u0000\u0001\u000b\u001a\u001f")"},
        // "/" and U+007F are not escaped.
        {"a/b\x7f", "\"a/b\x7f\""},
        // Non-ASCII as its UTF-8 bytes, never as \u escapes.
        {"文件夹 é €𝄞", "\"文件夹 é €𝄞\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {" \x20~", "\"  ~\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << "text: " << c.text;
        std::string appended = "x";
        append_json_string(appended, c.text);
        EXPECT_EQ(appended, "x" + c.json);
    }
}

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
    const JsonCase cases[] = {
        {"valid 中文", "valid 中文"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        // A lone continuation byte, an overlong form, a UTF-16 surrogate encoded in UTF-8.
        {"\x80", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A truncated sequence is one replacement (its maximal valid prefix).
        {"\xE4\xB8" "x", "\xEF\xBF\xBD" "x"},
        {"end\xF0\x9F\x98", "end\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.text), c.json) << "bytes: " << c.text;
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.text)));
        const bool valid = utf8_lossy(c.text) == c.text;
        EXPECT_EQ(is_valid_utf8(c.text), valid) << "bytes: " << c.text;
        EXPECT_EQ(is_valid_utf8_plain(c.text), valid) << "bytes: " << c.text;
        // The same bytes past a run of ASCII words, and with ASCII after them.
        const std::string padded = std::string(17, 'a') + c.text + std::string(9, 'z');
        EXPECT_EQ(is_valid_utf8_plain(padded), valid) << "bytes: " << c.text;
    }
    for (auto check : {is_valid_utf8, is_valid_utf8_plain}) {
        EXPECT_TRUE(check("中文 \xF0\x9F\x98\x80"));
        EXPECT_TRUE(check(""));
        EXPECT_FALSE(check("\xED\xA0\x80"));
        EXPECT_FALSE(check("\xE4\xB8"));
        EXPECT_FALSE(check("eight ascii bytes then \xFF"));
    }
}

TEST(DropPathJson, WritesTheListInOrderWithBothKeys) {
    std::string json;
    write_drop_paths_json({}, json);
    EXPECT_EQ(json, "[]");

    json.clear();
    write_drop_paths_json({{"/home/u/a\\b.txt", false}, {"/home/u/d", true}}, json);
    EXPECT_EQ(json, R"([{"path":"/home/u/a\\b.txt","dir":false},{"path":"/home/u/d","dir":true}])");

    json = "prefix";
    write_drop_paths_json({{"/数据/报告", true}}, json);
    EXPECT_EQ(json, "prefix[{\"path\":\"/数据/报告\",\"dir\":true}]");
}

class DropPathFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("tw-drop-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::string at(const std::string& name) const { return (m_root / name).string(); }

    std::filesystem::path m_root;
};

TEST_F(DropPathFiles, DirFollowsLinksAndIsFalseWhenUnreadable) {
    std::filesystem::create_directory(at("folder"));
    { std::FILE* f = std::fopen(at("file.txt").c_str(), "w"); std::fclose(f); }
    std::filesystem::create_directory_symlink(at("folder"), at("link-to-folder"));
    std::filesystem::create_symlink(at("missing"), at("dangling"));

    struct Case {
        std::string name;
        bool dir;
    };
    const Case cases[] = {
        {"folder", true}, {"file.txt", false}, {"link-to-folder", true}, {"dangling", false}, {"gone", false},
    };
    for (const auto& c : cases) {
        DropPath entry = make_drop_path(at(c.name));
        EXPECT_EQ(entry.path, at(c.name));
        EXPECT_EQ(entry.dir, c.dir) << c.name;
    }
}

TEST_F(DropPathFiles, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
    std::string name = at("bad\xFFname");
    std::filesystem::create_directory(name);
    DropPath entry = make_drop_path(name);
    EXPECT_TRUE(entry.dir);
    EXPECT_EQ(entry.path, at("bad\xEF\xBF\xBDname"));
    std::string json;
    write_drop_paths_json({entry}, json);
    EXPECT_EQ(json, "[{\"path\":\"" + at("bad\xEF\xBF\xBDname") + "\",\"dir\":true}]");

    std::filesystem::create_directory(at("中文目录"));
    EXPECT_EQ(make_drop_path(at("中文目录")), (DropPath{at("中文目录"), true}));
}

} // namespace
} // namespace tarnwick
