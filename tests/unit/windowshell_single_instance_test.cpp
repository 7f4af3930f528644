// The single-instance hand-over: its encoding, where the lock lives, which token is passed on,
// the lock and the sockets in their folder, and the running copy's side against clients that
// send nothing.
#include "windowshell/src/handover.h"
#include "windowshell/src/handover_client.h"
#include "windowshell/src/handover_server.h"

#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ws::detail::decode_handover;
using ws::detail::encode_handover;
using ws::detail::Handover;

// The cases cover an empty folder, an empty token, no arguments, spaces, non-ASCII text and empty
// arguments, one of them last, so decoding must keep every empty field and the argument order.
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
    // Extra data after a complete message is refused, not ignored.
    EXPECT_FALSE(decode_handover(good + std::string(1, '\0') + "extra"));
    std::string other_magic = good;
    // Changing only the first byte must be refused, so the decoder checks how the message begins.
    other_magic[0] = 'X';
    EXPECT_FALSE(decode_handover(other_magic));
    std::string bad_count = encode_handover({"/cwd", "", {}});
    // The last byte of an encoding with no arguments is overwritten with 'x', and that too must be
    // refused.
    bad_count.back() = 'x';
    EXPECT_FALSE(decode_handover(bad_count));
}

// With an absolute runtime folder the lock and socket sit there directly, named after the
// identifier, with the second field false; otherwise the place is instance under the state folder,
// the second field is true, and the names come from the host name.
TEST(InstancePlace, RuntimeFolderElsePrivateFolderInTheStateFolder) {
    using ws::detail::app_folders;
    using ws::detail::instance_place;
    using ws::detail::InstancePlace;
    const std::string id = "com.tarnwick.desktop";
    struct Case {
        const char* what;
        ws::detail::FolderEnvironment environment;
        std::optional<InstancePlace> expected;
    };
    const Case cases[] = {
        {"the runtime folder",
         {"/h", {}, {}, {}, "/run/user/1000"},
         InstancePlace{"/run/user/1000", false, id + ".lock", id + ".sock"}},
        {"no runtime folder: the user's own state folder, never a shared one",
         {"/h", {}, {}, {}, {}},
         InstancePlace{"/h/.local/state/" + id + "/instance", true, "host-1.lock", "host-1.sock"}},
        {"a relative runtime folder counts as none",
         {"/h", {}, "/s", {}, "relative/dir"},
         InstancePlace{"/s/" + id + "/instance", true, "host-1.lock", "host-1.sock"}},
        {"no folder at all", {{}, {}, {}, {}, {}}, std::nullopt},
    };
    // Each environment goes through app_folders first, so instance_place follows the same folder
    // rule as every other per-user folder; the host name is host-1.
    for (const auto& c : cases)
        EXPECT_EQ(instance_place(id, app_folders(id, c.environment), "host-1"), c.expected) << c.what;

    // Neither an identifier nor a host name leaves its folder.
    EXPECT_EQ(instance_place("../evil/x", app_folders("../evil/x", {{}, {}, {}, {}, "/run/user/1"}), "h")->lock_name,
              ".._evil_x.lock");
    EXPECT_EQ(instance_place(id, app_folders(id, {"/h", {}, {}, {}, {}}), "../x/y")->socket_name, ".._x_y.sock");
}

// The first token wins when present and not empty, else the second; with neither the answer is the
// empty string.
TEST(ActivationToken, XdgTokenFirst) {
    using ws::detail::pick_activation_token;
    EXPECT_EQ(pick_activation_token("xdg", "startup"), "xdg");
    EXPECT_EQ(pick_activation_token(std::nullopt, "startup_TIME5"), "startup_TIME5");
    EXPECT_EQ(pick_activation_token("", "startup"), "startup");
    EXPECT_EQ(pick_activation_token(std::nullopt, std::nullopt), "");
}

// A temporary folder for one test, removed with it.
class TempFolder {
public:
    // The process id and a counter shared by every instance keep the folders of parallel test runs
    // and of successive folders in one run apart.
    TempFolder() {
        m_path = std::filesystem::temp_directory_path() /
                 ("ws-single-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string path() const { return m_path.string(); }

private:
    static inline int counter = 0;
    std::filesystem::path m_path;
};

// The second attempt comes from the same process and still sees the lock held, with no descriptor
// handed out; once the first descriptor closes at the end of the block, the lock can be taken
// again.
TEST(InstanceLock, HeldUntilItsDescriptorCloses) {
    TempFolder dir;
    auto folder = platform::open_folder(dir.path());
    ASSERT_TRUE(folder);
    {
        auto first = platform::try_lock_file(*folder, "instance.lock");
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->held_elsewhere);
        auto second = platform::try_lock_file(*folder, "instance.lock");
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->held_elsewhere);
        EXPECT_FALSE(second->fd.valid());
    }
    auto again = platform::try_lock_file(*folder, "instance.lock");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->held_elsewhere);
}

// The path grows past 300 bytes, beyond the room a Unix socket address has for a path, so
// listening and connecting must work through the opened folder.
TEST(InstanceSocket, WorksInAFolderWhosePathIsLongerThanASocketAddress) {
    TempFolder dir;
    std::string long_path = dir.path();
    while (long_path.size() < 300)
        long_path += "/" + std::string(40, 'x');
    std::filesystem::create_directories(long_path);
    auto folder = platform::open_folder(long_path);
    ASSERT_TRUE(folder);

    auto listener = platform::listen_unix(*folder, "app.sock", 4);
    ASSERT_TRUE(listener) << listener.error().describe();
    EXPECT_TRUE(std::filesystem::is_socket(long_path + "/app.sock"));
    // A second listener replaces the first one's file, as after a copy that was killed.
    auto replaced = platform::listen_unix(*folder, "app.sock", 4);
    ASSERT_TRUE(replaced) << replaced.error().describe();

    auto client = platform::connect_unix(*folder, "app.sock");
    ASSERT_TRUE(client) << client.error().describe();
    // The client sends "hi" and shuts down its sending side; the answer 'k' from the connection
    // accepted on the replacing listener shows the client reached the second listener.
    ASSERT_TRUE(platform::send_all_and_shutdown(*client, "hi", std::chrono::seconds(1)));
    auto accepted = platform::accept_unix(*replaced);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(platform::send_some(*accepted, "k"), 1u);
    auto answer = platform::read_byte_within(*client, std::chrono::seconds(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 'k');
}

TEST(InstanceFolder, PrivateFolderIsMadeOrClosedAndMustBeTheUsers) {
    TempFolder dir;
    const std::string made = dir.path() + "/state/app/instance";
    // Every missing folder on the way is made, and each one ends with owner-only permissions.
    ASSERT_TRUE(platform::open_private_folder(made));
    for (const std::string& folder : {dir.path() + "/state", dir.path() + "/state/app", made})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;

    const std::string open_to_others = dir.path() + "/open";
    ::mkdir(open_to_others.c_str(), 0777);
    ::chmod(open_to_others.c_str(), 0777);
    // An existing folder open to everyone is accepted and narrowed to owner-only, unlike the
    // runtime folder check below, which changes nothing.
    ASSERT_TRUE(platform::open_private_folder(open_to_others));
    EXPECT_EQ(std::filesystem::status(open_to_others).permissions(), std::filesystem::perms::owner_all);

    std::filesystem::create_directory_symlink(made, dir.path() + "/link");
    // A link is refused even though it leads to a private folder, and so is a plain file.
    EXPECT_FALSE(platform::open_private_folder(dir.path() + "/link"));
    { std::FILE* file = std::fopen((dir.path() + "/a-file").c_str(), "w"); std::fclose(file); }
    EXPECT_FALSE(platform::open_private_folder(dir.path() + "/a-file"));
    // Only root can give a folder to another owner, so this part runs only then; a folder owned by
    // someone else is refused.
    if (::geteuid() == 0) {
        const std::string others = dir.path() + "/others";
        ::mkdir(others.c_str(), 0700);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(platform::open_private_folder(others));
    }
}

// A runtime folder counts only when it is the user's alone; nothing about it is changed.
TEST(InstanceFolder, RuntimeFolderMustBeTheUsersAloneWithMode0700) {
    TempFolder dir;
    struct Case {
        const char* name;
        ::mode_t mode;
        bool usable;
    };
    // Only exactly 0700 is usable: any bit for group or others, a missing owner write bit or the
    // sticky bit is refused.
    const Case cases[] = {
        {"private", 0700, true},       {"open to everyone", 0777, false}, {"readable by others", 0755, false},
        {"group may write", 0770, false}, {"others may enter", 0701, false}, {"owner cannot write", 0500, false},
        {"sticky and open", 01777, false},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.path() + "/" + c.name;
        // Made with 0700 and then set with chmod, which, unlike mkdir, is not narrowed by the
        // umask, so the folder has exactly the case's mode.
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        auto opened = platform::open_user_only_folder(folder);
        EXPECT_EQ(opened.has_value(), c.usable) << c.name;
        if (!opened) {
            EXPECT_EQ(opened.error().code, EPERM) << c.name;
        }
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name << ": left as it was";
    }

    // A link is followed: what counts is the folder it leads to.
    std::filesystem::create_directory_symlink(dir.path() + "/private", dir.path() + "/link-to-private");
    EXPECT_TRUE(platform::open_user_only_folder(dir.path() + "/link-to-private"));
    std::filesystem::create_directory_symlink(dir.path() + "/open to everyone", dir.path() + "/link-to-open");
    EXPECT_FALSE(platform::open_user_only_folder(dir.path() + "/link-to-open"));

    { std::FILE* file = std::fopen((dir.path() + "/a-file").c_str(), "w"); std::fclose(file); }
    ::chmod((dir.path() + "/a-file").c_str(), 0700);
    // A file with mode 0700 still fails, as not a folder.
    auto not_a_folder = platform::open_user_only_folder(dir.path() + "/a-file");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().code, ENOTDIR);
    auto missing = platform::open_user_only_folder(dir.path() + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    if (::geteuid() == 0) {
        const std::string others = dir.path() + "/others";
        ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        auto refused = platform::open_user_only_folder(others);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, EPERM);
    }
}

// The running copy's side, on this thread's default main context, against real clients.
class HandoverServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = platform::open_folder(m_dir.path());
        ASSERT_TRUE(opened);
        m_folder = std::move(*opened);
    }

    // Listens on s.sock with a backlog of 64 and records each handover the server delivers, in
    // order, for the tests to compare.
    void start(ws::detail::HandoverLimits limits) {
        auto listener = platform::listen_unix(m_folder, "s.sock", 64);
        ASSERT_TRUE(listener);
        m_server = std::make_unique<ws::detail::HandoverServer>(
            std::move(*listener), [this](ws::detail::Handover handover) { delivered.push_back(handover); }, limits);
    }

    // Runs the loop until `done` holds or the time is up; answers how many iterations it took.
    template <class Done>
    int run_until(Done done, std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
        // A one-shot timeout sets late, because g_main_context_iteration is told to block and
        // would wait forever when done never holds and nothing else is ready.
        bool late = false;
        const guint timer = g_timeout_add(static_cast<guint>(at_most.count()), [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &late);
        int iterations = 0;
        while (!done() && !late) {
            g_main_context_iteration(nullptr, TRUE);
            ++iterations;
        }
        // The timer is removed only if it has not fired: after returning G_SOURCE_REMOVE it no
        // longer exists.
        if (!late)
            g_source_remove(timer);
        return iterations;
    }

    // A later start on a thread of its own, while the loop runs here.
    ws::detail::HandoverOutcome later_start(const ws::detail::Handover& handover,
                                            std::chrono::milliseconds within = std::chrono::seconds(2)) {
        // send_handover waits for an answer or the time limit, so it runs on another thread while
        // this one iterates the loop that lets the server accept and acknowledge.
        ws::detail::HandoverOutcome outcome{};
        std::atomic<bool> finished = false;
        std::thread later([&] {
            outcome = ws::detail::send_handover(m_folder, "s.sock", ws::detail::encode_handover(handover),
                                                within);
            finished = true;
            // Wakes the blocked iteration so run_until sees finished without waiting for another
            // event or the timeout.
            g_main_context_wakeup(nullptr);
        });
        run_until([&] { return finished.load(); });
        later.join();
        return outcome;
    }

    // Connects and sends nothing; on failure the test is marked failed and an empty descriptor is
    // returned.
    platform::FileDescriptor idle_client() {
        auto client = platform::connect_unix(m_folder, "s.sock");
        EXPECT_TRUE(client) << client.error().describe();
        return client ? std::move(*client) : platform::FileDescriptor();
    }

    TempFolder m_dir;
    platform::FileDescriptor m_folder;
    std::unique_ptr<ws::detail::HandoverServer> m_server;
    std::vector<ws::detail::Handover> delivered;
};

TEST_F(HandoverServerTest, IdleClientsAreBoundedAndALaterStartIsStillTaken) {
    start({.connections = 8, .deadline = std::chrono::seconds(30)});
    std::vector<platform::FileDescriptor> flood;
    // 300 idle clients against a limit of 8; after every 32nd one the loop runs for 20 ms so the
    // server accepts what it can, and the limit is checked after each connection.
    for (int i = 0; i < 300; ++i) {
        flood.push_back(idle_client());
        if (i % 32 == 31)
            run_until([] { return false; }, std::chrono::milliseconds(20));
        ASSERT_LE(m_server->open_connections(), 8u);
    }
    const ws::detail::Handover handover{"/cwd", "token", {"prog", "a file"}};
    // The 30 s deadline is far off, so no idle client has timed out when the later start must
    // still be taken.
    EXPECT_EQ(later_start(handover), ws::detail::HandoverOutcome::Taken);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], handover);
    EXPECT_LE(m_server->open_connections(), 8u);
}

TEST_F(HandoverServerTest, AnIdleConnectionIsClosedAtItsDeadline) {
    // With a 100 ms deadline the connection is first seen open, then closed by the server without
    // a byte, which reads as an empty inner answer rather than a failed read.
    start({.deadline = std::chrono::milliseconds(100)});
    auto idle = idle_client();
    run_until([&] { return m_server->open_connections() == 1; });
    run_until([&] { return m_server->open_connections() == 0; });
    EXPECT_EQ(m_server->open_connections(), 0u);
    auto answer = platform::read_byte_within(idle, std::chrono::seconds(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt) << "closed without an acknowledgement";
    EXPECT_TRUE(delivered.empty());
}

TEST_F(HandoverServerTest, MalformedOrOversizedMessagesAreNotTaken) {
    // With a 64-byte limit, "garbage" fails to decode and the encoding with a 100-byte argument is
    // over the limit; each client is closed unanswered.
    start({.message_bytes = 64});
    for (const std::string& message : {std::string("garbage"), ws::detail::encode_handover({"/c", "", {std::string(100, 'a')}})}) {
        auto client = idle_client();
        ASSERT_TRUE(platform::send_all_and_shutdown(client, message, std::chrono::seconds(1)));
        run_until([] { return false; }, std::chrono::milliseconds(100));
        auto answer = platform::read_byte_within(client, std::chrono::seconds(1));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, std::nullopt);
    }
    EXPECT_TRUE(delivered.empty());
}

TEST_F(HandoverServerTest, WithoutAFreeDescriptorAcceptingPausesAndResumes) {
    start({.accept_pause = std::chrono::milliseconds(100)});
    // The later start's whole message waits in the listener's queue.
    auto waiting = idle_client();
    const ws::detail::Handover handover{"/cwd", "", {"prog"}};
    // The whole message is sent before the loop runs, so it waits in the queue until the server
    // can accept.
    ASSERT_TRUE(platform::send_all_and_shutdown(waiting, ws::detail::encode_handover(handover),
                                                std::chrono::seconds(1)));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so it can be raised back to the saved value without
    // privilege.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<platform::FileDescriptor> filler;
    // dup fails once no descriptor below the limit is free, so every free slot is filled and the
    // server's accept cannot get one.
    for (int fd; (fd = ::dup(m_folder.get())) >= 0;)
        filler.emplace_back(fd);

    // A listener that cannot be served is not watched in a busy loop.
    const int iterations = run_until([] { return false; }, std::chrono::milliseconds(500));
    // With accepting paused after a failure, 500 ms gives far fewer than 50 iterations; a listener
    // still watched would wake the loop over and over.
    EXPECT_LT(iterations, 50);
    EXPECT_TRUE(delivered.empty());

    // Closing the copies and restoring the limit frees descriptors, and the queued message is then
    // delivered unchanged.
    filler.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    run_until([&] { return !delivered.empty(); });
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], handover);
}

TEST(HandoverClient, OnlyAnAcknowledgementCountsAsTaken) {
    TempFolder dir;
    auto folder = platform::open_folder(dir.path());
    ASSERT_TRUE(folder);
    const std::string message = ws::detail::encode_handover({"/cwd", "", {"prog"}});
    using ws::detail::HandoverOutcome;

    // Nothing listens.
    EXPECT_EQ(ws::detail::send_handover(*folder, "s.sock", message, std::chrono::milliseconds(200)),
              HandoverOutcome::NotTaken);

    auto listener = platform::listen_unix(*folder, "s.sock", 8);
    ASSERT_TRUE(listener);
    // A running copy that is busy: the connection waits in the queue, unanswered.
    EXPECT_EQ(ws::detail::send_handover(*folder, "s.sock", message, std::chrono::milliseconds(300)),
              HandoverOutcome::NotTaken);
    // The connections left in the queue are accepted and dropped until accept_unix reports none,
    // so the thread below starts with an empty queue.
    while (platform::accept_unix(*listener)) {
    }

    // A running copy that closes the first connection unanswered and acknowledges the next:
    // the later start tries again and counts only the acknowledgement.
    int connections = 0;
    // The running copy reads each connection to its end, checks the message arrived whole, and
    // answers 'k' only on the second; connections is read only after the join.
    std::thread running([&] {
        while (connections < 2) {
            auto accepted = platform::accept_unix(*listener);
            if (!accepted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ++connections;
            std::string all;
            for (char buffer[256];;) {
                // A failed read is retried after 1 ms; a read of 0 bytes means the client shut
                // down its sending side.
                auto got = platform::read_some(*accepted, buffer);
                if (got && *got == 0)
                    break;
                if (got)
                    all.append(buffer, *got);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(all, message);
            if (connections == 2)
                (void)platform::send_some(*accepted, "k");
        }
    });
    // Taken together with connections equal to 2 shows the client tried again after the unanswered
    // close instead of stopping.
    EXPECT_EQ(ws::detail::send_handover(*folder, "s.sock", message, std::chrono::seconds(5)),
              HandoverOutcome::Taken);
    running.join();
    EXPECT_EQ(connections, 2);
}

} // namespace
