// The platform's environment, path and folder operations.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

// A trailing slash is ignored and repeated slashes count as one. A single relative name has the
// empty string as its parent, while the root, the empty path and // have no parent at all.
TEST(PlatformPaths, ParentPath) {
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"/opt/tw/app", "/opt/tw"}, {"/opt/tw/app/", "/opt/tw"}, {"/app", "/"}, {"app", ""},
        {"a/b", "a"},               {"a//b", "a"},               {"/", std::nullopt},
        {"", std::nullopt},         {"//", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
}

// A slash is added only between a non-empty first part and the name, and it is not doubled when
// the first part already ends with one.
TEST(PlatformPaths, JoinPath) {
    EXPECT_EQ(join_path("/opt/tw", "app"), "/opt/tw/app");
    EXPECT_EQ(join_path("/", "node"), "/node");
    EXPECT_EQ(join_path("", "app"), "app");
    EXPECT_EQ(join_path("a/", "b"), "a/b");
}

// env_var gives a value only when the variable is present, non-empty and valid UTF-8. Blanks are
// kept as they are, not trimmed.
TEST(PlatformEnvironment, SetMeansPresentValidUtf8AndNotEmpty) {
    struct Case {
        const char* value; // nullptr: absent
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},   {"", std::nullopt},         {" ", " "},
        {" padded ", " padded "},  {"中文", "中文"},            {"bad\xFF", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("TW_PLATFORM_TEST_VAR", c.value, 1);
        else
            ::unsetenv("TW_PLATFORM_TEST_VAR");
        EXPECT_EQ(env_var("TW_PLATFORM_TEST_VAR"), c.expected) << (c.value ? c.value : "<absent>");
    }
    ::setenv("TW_PLATFORM_TEST_VAR", "x=y", 1);
    bool found = false;
    for (const std::string& entry : environment_entries())
        found = found || entry == "TW_PLATFORM_TEST_VAR=x=y";
    EXPECT_TRUE(found);
    ::unsetenv("TW_PLATFORM_TEST_VAR");
}

// The kernel keeps the environment the process was started with in /proc/self/environ, which
// setenv never touches: the launch environment is exactly that, whatever was set since.
TEST(PlatformEnvironment, LaunchEnvironmentIsWhatTheProcessWasStartedWith) {
    // /proc/self/environ holds NUL-terminated entries; the loop splits on each NUL and stops after
    // the last one.
    std::ifstream file("/proc/self/environ", std::ios::binary);
    const std::string block((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> started_with;
    for (std::size_t at = 0; at < block.size();) {
        const std::size_t end = block.find('\0', at);
        started_with.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_FALSE(started_with.empty());

    const char* home = std::getenv("HOME");
    const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
    // The test adds a new variable and changes an existing one, HOME. environment_entries must
    // show both, while launch_environment must not.
    ASSERT_TRUE(set_env_var("TW_PLATFORM_LAUNCH_PROBE", "set later"));
    ASSERT_TRUE(set_env_var("HOME", "/changed/later"));
    const std::vector<std::string> now = environment_entries();
    EXPECT_NE(std::ranges::find(now, "TW_PLATFORM_LAUNCH_PROBE=set later"), now.end());
    EXPECT_EQ(launch_environment(), started_with);
    ::unsetenv("TW_PLATFORM_LAUNCH_PROBE");
    // HOME is put back as it was, or removed if it was absent, so later tests see the original
    // environment.
    if (saved_home)
        ::setenv("HOME", saved_home->c_str(), 1);
    else
        ::unsetenv("HOME");
}

// current_exe must name this test's own binary.
TEST(PlatformFiles, CurrentExeAndFolders) {
    auto exe = current_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->ends_with("/platform_system_test")) << *exe;

    auto root = std::filesystem::temp_directory_path() / ("tw-platform-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::string nested = (root / "a" / "b" / "c").string();
    // create_dir_all makes every missing folder on the way down to the last one.
    ASSERT_TRUE(create_dir_all(nested));
    EXPECT_TRUE(is_directory(nested));
    EXPECT_TRUE(create_dir_all(nested)); // existing: success

    std::string file = (root / "a" / "file").string();
    { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    // An empty file was just created where a folder is needed. The error carries both the system's
    // code and its text.
    auto blocked = create_dir_all(file + "/below");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, EEXIST); // the file stands where a folder must go
    EXPECT_EQ(blocked.error().describe(), "File exists (os error 17)");

    std::filesystem::create_symlink(root / "a", root / "link");
    std::filesystem::create_symlink(root / "nothing", root / "dangling");
    // path_exists and is_directory follow symbolic links, so a link to a folder counts as a folder
    // and a dangling link counts as absent.
    EXPECT_TRUE(path_exists((root / "link").string()));
    EXPECT_TRUE(is_directory((root / "link").string()));
    EXPECT_TRUE(path_exists(file));
    EXPECT_FALSE(is_directory(file));
    EXPECT_FALSE(path_exists((root / "dangling").string()));
    EXPECT_FALSE(path_exists((root / "nothing").string()));
    std::filesystem::remove_all(root);
}

// write_stderr must not end the process, whether standard error is a pipe with no reader or is
// closed.
TEST(PlatformStderr, AClosedOrBrokenStandardErrorIsIgnored) {
    int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);

    // A pipe whose reader is gone: without care the write would end the process by SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    write_stderr("into a broken pipe\n");
    sigset_t pending;
    sigemptyset(&pending);
    // sigpending lists signals that were raised but are still blocked; after the write, SIGPIPE
    // must not be among them.
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the raised SIGPIPE is taken back";

    // No standard error at all.
    ::close(STDERR_FILENO);
    // With descriptor 2 closed, the write has nowhere to go and must simply do nothing.
    write_stderr("nowhere\n");

    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Reaching this line is the test: the process survived both writes.
    SUCCEED() << "still running";
}

} // namespace
} // namespace platform
