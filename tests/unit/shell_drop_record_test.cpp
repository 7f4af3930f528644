#include "shell/window_events.h"

#include "common/json_text.h"
#include "common/shell_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarnwick::DropPath;

class DropRecord : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tw-drop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = (m_dir / "报告 \"a\".txt").string();
        m_folder = (m_dir / "文件夹").string();
        std::ofstream(m_file) << "x";
        fs::create_directory(m_folder);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string entry_json(const std::string& path, bool dir) {
        return "{\"path\":" + tarnwick::json_string(path) + ",\"dir\":" + (dir ? "true" : "false") +
               "}";
    }

    fs::path m_dir;
    std::string m_file;
    std::string m_folder;
    tarnwick::Shell m_shell;
};

TEST_F(DropRecord, FileAndFolderAreStoredInOrderAndAnnounced) {
    auto payload = tarnwick::record_drop(m_shell, {m_file, m_folder});
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, "[" + entry_json(m_file, false) + "," + entry_json(m_folder, true) + "]");
    // Non-ASCII names travel as UTF-8 bytes, never as \u escapes.
    EXPECT_NE(payload->find("文件夹"), std::string::npos);
    EXPECT_EQ(m_shell.take_drop_paths(),
              (std::vector<DropPath>{{m_file, false}, {m_folder, true}}));
    EXPECT_TRUE(m_shell.take_drop_paths().empty());
}

TEST_F(DropRecord, LinksAreFollowedAndUnreadableEntriesAreNotFolders) {
    std::string link_to_folder = (m_dir / "link-to-folder").string();
    std::string dangling = (m_dir / "dangling").string();
    std::string missing = (m_dir / "gone").string();
    fs::create_directory_symlink(m_folder, link_to_folder);
    fs::create_symlink(m_dir / "nowhere", dangling);
    auto payload = tarnwick::record_drop(m_shell, {link_to_folder, dangling, missing});
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(m_shell.take_drop_paths(),
              (std::vector<DropPath>{{link_to_folder, true}, {dangling, false}, {missing, false}}));
}

TEST_F(DropRecord, InvalidBytesInAPathBecomeReplacementCharacters) {
    std::string odd = (m_dir / "bad\xFF" "name").string();
    auto payload = tarnwick::record_drop(m_shell, {odd});
    ASSERT_TRUE(payload.has_value());
    std::string expected_path = (m_dir / "bad\xEF\xBF\xBD" "name").string();
    EXPECT_EQ(*payload, "[" + entry_json(expected_path, false) + "]");
}

TEST_F(DropRecord, ALaterDropReplacesTheStoredList) {
    ASSERT_TRUE(tarnwick::record_drop(m_shell, {m_file, m_folder}));
    ASSERT_TRUE(tarnwick::record_drop(m_shell, {m_folder}));
    EXPECT_EQ(m_shell.take_drop_paths(), (std::vector<DropPath>{{m_folder, true}}));
}

TEST_F(DropRecord, AnEmptyDropChangesNothingAndAnnouncesNothing) {
    ASSERT_TRUE(tarnwick::record_drop(m_shell, {m_file}));
    EXPECT_EQ(tarnwick::record_drop(m_shell, {}), std::nullopt);
    EXPECT_EQ(m_shell.take_drop_paths(), (std::vector<DropPath>{{m_file, false}}));
}

} // namespace
