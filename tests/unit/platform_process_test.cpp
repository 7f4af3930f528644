// Child processes: what the child receives, and the exit test, kill and wait through the pidfd.
#include "platform/file.h"
#include "platform/net.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace platform {
namespace {

std::string read_all(const FileDescriptor& fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = read_some(fd, buffer);
        if (!n || *n == 0)
            return text;
        text.append(buffer, *n);
    }
}

TEST(SpawnPiped, TheChildGetsItsArgumentFolderEnvironmentAndStreams) {
    auto folder = std::filesystem::temp_directory_path();
    // A file and a socket of ours, open while the child starts: neither may reach it.
    auto own_file = open_read("/proc/self/exe");
    ASSERT_TRUE(own_file);
    // Any port does; the system picks one, so tests running side by side never share it.
    auto own_socket = listen_loopback(0, 1);
    ASSERT_TRUE(own_socket);
    // The pipes' reading ends are made by the spawn; their numbers follow the socket's.
    std::string candidates;
    for (int fd = 0; fd <= own_socket->get() + 4; ++fd)
        candidates += std::to_string(fd) + " ";
    // The shell tests each descriptor itself ([ is a built-in: it opens nothing).
    std::string script = R"sh(printf '%s|' "$1" "$(pwd)" "$TW_ONE" "$(cat)"; env | sort | tr '\n' ','; )sh"
                         R"sh(echo to-stderr >&2; for fd in )sh" +
                         candidates + R"sh(; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; true)sh";
    auto spawned = spawn_piped({.program = "/bin/sh",
                                .args = {"-c", script, "sh", "one arg with  blanks"},
                                .working_dir = folder.string(),
                                .environment = {"TW_ONE=1", "PATH=/usr/bin:/bin"}});
    ASSERT_TRUE(spawned) << spawned.error().describe();
    std::string out = read_all(spawned->stdout_read);
    std::string err = read_all(spawned->stderr_read);
    auto status = spawned->child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{.code = 0, .signal = std::nullopt}));
    // $(cat) is empty: standard input is /dev/null.
    EXPECT_TRUE(out.starts_with("one arg with  blanks|" + folder.string() + "|1||")) << out;
    EXPECT_NE(out.find("|PATH=/usr/bin:/bin,"), std::string::npos) << out;
    EXPECT_NE(out.find(",TW_ONE=1,"), std::string::npos) << out;
    // Of the descriptors up to ours, the child holds only the three standard streams.
    EXPECT_TRUE(out.ends_with(",0 1 2 ")) << out;
    EXPECT_EQ(err, "to-stderr\n");
}

TEST(SpawnPiped, AFailedStartIsAnErrorWithTheSystemText) {
    auto missing = spawn_piped({.program = "/nonexistent-folder-tw/node", .args = {}, .working_dir = "", .environment = {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().describe(), "No such file or directory (os error 2)");

    auto folder = spawn_piped({.program = "/tmp", .args = {}, .working_dir = "", .environment = {}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, EACCES);
}

TEST(Child, ExitTestKillAndWait) {
    auto spawned = spawn_piped({.program = "/bin/sleep", .args = {"60"}, .working_dir = "", .environment = {}});
    ASSERT_TRUE(spawned);
    Child child = std::move(spawned->child);
    auto running = child.try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());

    ASSERT_TRUE(child.kill());
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{.code = std::nullopt, .signal = SIGKILL}));
    // Reaped: the status stays readable, a second kill fails without reaching any process.
    EXPECT_EQ(child.try_wait().value(), *status);
    EXPECT_EQ(child.wait().value(), *status);
    EXPECT_FALSE(child.kill());

    // Moving keeps the one record; the moved-from one has nothing to act on.
    Child moved = std::move(child);
    EXPECT_EQ(moved.wait().value(), *status);
    EXPECT_FALSE(child.kill()); // NOLINT(bugprone-use-after-move): checks the moved-from state
}

TEST(Child, TryWaitReapsAnExitedChild) {
    auto spawned = spawn_piped({.program = "/bin/sh", .args = {"-c", "exit 7"}, .working_dir = "", .environment = {}});
    ASSERT_TRUE(spawned);
    read_all(spawned->stdout_read); // its end: the shell has exited or is about to
    std::optional<ExitStatus> ended;
    while (!ended) {
        auto tested = spawned->child.try_wait();
        ASSERT_TRUE(tested);
        ended = *tested;
    }
    EXPECT_EQ(*ended, (ExitStatus{.code = 7, .signal = std::nullopt}));
    EXPECT_EQ(current_pid(), static_cast<int>(::getpid()));
}

} // namespace
} // namespace platform
