// The single-instance hand-over: its encoding, where the lock lives, which token is passed on,
// and the lock itself between two holders.
#include "windowshell/src/handover.h"

#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using ws::detail::decode_handover;
using ws::detail::encode_handover;
using ws::detail::Handover;

TEST(Handover, RoundTrips) {
    const Handover cases[] = {
        {"/home/u", "", {}},
        {"/home/u/work dir", "token_TIME123", {"/usr/bin/tarnwick"}},
        {"", "", {"prog", "", "a b", "--flag=1", "é中", ""}},
    };
    for (const auto& handover : cases) {
        auto decoded = decode_handover(encode_handover(handover));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, handover);
    }
}

TEST(Handover, MalformedIsRefused) {
    const std::string good = encode_handover({"/cwd", "t", {"a", "b"}});
    EXPECT_FALSE(decode_handover(""));
    EXPECT_FALSE(decode_handover("garbage"));
    EXPECT_FALSE(decode_handover(good.substr(0, good.size() - 2))); // an argument missing
    EXPECT_FALSE(decode_handover(good + std::string(1, '\0') + "extra"));
    std::string other_magic = good;
    other_magic[0] = 'X';
    EXPECT_FALSE(decode_handover(other_magic));
    std::string bad_count = encode_handover({"/cwd", "", {}});
    bad_count.back() = 'x';
    EXPECT_FALSE(decode_handover(bad_count));
}

TEST(InstancePaths, RuntimeFolderOrPrivateFallback) {
    using ws::detail::instance_paths;
    auto runtime = instance_paths("com.tarnwick.desktop", "/run/user/1000/", 1000);
    EXPECT_EQ(runtime.lock, "/run/user/1000/com.tarnwick.desktop.lock");
    EXPECT_EQ(runtime.socket, "/run/user/1000/com.tarnwick.desktop.sock");
    EXPECT_FALSE(runtime.private_dir);

    for (const auto& missing : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                     std::optional<std::string>{"relative/dir"}}) {
        auto fallback = instance_paths("com.tarnwick.desktop", missing, 1000);
        EXPECT_EQ(fallback.dir, "/tmp/com.tarnwick.desktop-1000");
        EXPECT_EQ(fallback.lock, "/tmp/com.tarnwick.desktop-1000/instance.lock");
        EXPECT_TRUE(fallback.private_dir);
    }
    // An identifier never leaves its folder.
    EXPECT_EQ(instance_paths("../evil/x", "/run/user/1", 1).lock, "/run/user/1/.._evil_x.lock");
}

TEST(ActivationToken, XdgTokenFirst) {
    using ws::detail::pick_activation_token;
    EXPECT_EQ(pick_activation_token("xdg", "startup"), "xdg");
    EXPECT_EQ(pick_activation_token(std::nullopt, "startup_TIME5"), "startup_TIME5");
    EXPECT_EQ(pick_activation_token("", "startup"), "startup");
    EXPECT_EQ(pick_activation_token(std::nullopt, std::nullopt), "");
}

TEST(InstanceLock, HeldUntilItsDescriptorCloses) {
    const auto dir = std::filesystem::temp_directory_path() / ("ws-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "instance.lock").string();
    {
        auto first = platform::try_lock_file(path);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->held_elsewhere);
        auto second = platform::try_lock_file(path);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->held_elsewhere);
        EXPECT_FALSE(second->fd.valid());
    }
    auto again = platform::try_lock_file(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->held_elsewhere);
    std::filesystem::remove_all(dir);
}

} // namespace
