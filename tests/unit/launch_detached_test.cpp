#include "platform/launch.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder put first on PATH, holding a fake program that records its arguments (one per
// NUL-terminated record), its working folder and one environment variable.
class LaunchDetached : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tw-launch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_record = m_dir / "record";
        write_program("tw-fake-open",
                      "#!/bin/sh\n"
                      "out=\"" + m_record.string() + "\"\n"
                      "{ printf '%s\\0' \"$@\"; printf 'cwd=%s\\0' \"$PWD\";"
                      " printf 'probe=%s\\0' \"$TW_LAUNCH_PROBE\"; } > \"$out.tmp\"\n"
                      "mv \"$out.tmp\" \"$out\"\n");
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", (m_dir.string() + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        fs::remove_all(m_dir);
    }

    void write_program(const std::string& name, const std::string& content, mode_t mode = 0755) {
        fs::path file = m_dir / name;
        std::ofstream(file, std::ios::binary) << content;
        ::chmod(file.c_str(), mode);
    }

    // The records that the fake program wrote, once it has written them.
    std::vector<std::string> wait_for_record() {
        for (int i = 0; i < 1000 && !fs::exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_record, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        std::vector<std::string> records;
        std::string all = content.str();
        for (std::size_t start = 0; start < all.size();) {
            std::size_t end = all.find('\0', start);
            records.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return records;
    }

    fs::path m_dir;
    fs::path m_record;
    std::string m_saved_path;
};

TEST_F(LaunchDetached, PassesEachArgumentUntouchedWithoutAShell) {
    std::string canary = (m_dir / "canary").string();
    const std::string argument = "https://example.com/?a=1&b=2|c^d %PATH% \"q\" 'x' $(touch " +
                                 canary + ") `touch " + canary + "`; touch " + canary +
                                 "\nsecond line *";
    ::setenv("TW_LAUNCH_PROBE", "inherited", 1);
    auto launched = platform::launch_detached("tw-fake-open", {argument, ""}, platform::environment_entries());
    ::unsetenv("TW_LAUNCH_PROBE");
    ASSERT_TRUE(launched.has_value()) << launched.error().describe();
    auto records = wait_for_record();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(records, (std::vector<std::string>{argument, "", std::string("cwd=") + cwd,
                                                 "probe=inherited"}));
    EXPECT_FALSE(fs::exists(canary));
}

// The program gets the environment it is given, not ours: what this process set for itself
// stays here.
TEST_F(LaunchDetached, TheProgramGetsTheGivenEnvironment) {
    ::setenv("TW_LAUNCH_PROBE", "ours", 1);
    auto launched = platform::launch_detached("tw-fake-open", {"a"}, {"PATH=" + m_dir.string() + ":" + m_saved_path});
    ::unsetenv("TW_LAUNCH_PROBE");
    ASSERT_TRUE(launched.has_value()) << launched.error().describe();
    auto records = wait_for_record();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2], "probe=");
}

TEST_F(LaunchDetached, LeavesNoChildOfOursBehind) {
    ASSERT_TRUE(platform::launch_detached("sleep", {"1"}, {}).has_value());
    // The intermediate process is reaped and the program itself belongs to init: this
    // process has no child at all, neither running nor a zombie.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(LaunchDetached, FailuresAreReturnedAsValues) {
    write_program("tw-not-executable", "#!/bin/sh\nexit 0\n", 0644);
    write_program("tw-bad-format", "\x7f" "ELF but not really", 0755);
    fs::create_directory(m_dir / "tw-a-folder");

    struct Case {
        std::string program;
        int error;
        const char* call;
    };
    const Case cases[] = {
        {"tw-no-such-program-anywhere", ENOENT, "execve"},
        {"tw-a-folder", ENOENT, "execve"},
        {(m_dir / "tw-no-such-file").string(), ENOENT, "execve"},
        {(m_dir / "tw-bad-format").string(), ENOEXEC, "execve"},
        {"tw-bad-format", ENOEXEC, "execve"},
        {"", ENOENT, "execve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto launched = platform::launch_detached(c.program, {"x"}, {});
        ASSERT_FALSE(launched.has_value());
        EXPECT_EQ(launched.error().code, c.error);
        EXPECT_STREQ(launched.error().call, c.call);
    }
    // A file without execute permission is passed over by the search, as a shell does; as
    // root the search may still accept it, so only failure is required.
    EXPECT_FALSE(platform::launch_detached("tw-not-executable", {}, {}).has_value());
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
