// The back end's environment, the addresses, the failure messages and report, the readiness
// probe against real sockets, the wait loop and the stop against real child processes.
#include "supervisor/backend_address.h"
#include "supervisor/backend_process.h"
#include "supervisor/port.h"
#include "supervisor/readiness.h"
#include "supervisor/startup_error.h"
#include "supervisor/stop.h"

#include "common/shell_state.h"
#include "context/backend_ports.h"

#include "platform/file.h"
#include "platform/net.h"
#include "platform/process.h"

#include "tests/common/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarnwick {
namespace {

TEST(BackendEnvironment, AddsTheSevenVariablesInOrder) {
    EnvironmentAdditions with_python =
        backend_environment_additions(3199, "/opt/tw/python/bin/python3", "/d", "/opt/tw", 4242);
    EXPECT_EQ(with_python, (EnvironmentAdditions{{"TW_PORT", "3199"},
                                                 {"TW_PYTHON", "/opt/tw/python/bin/python3"},
                                                 {"TW_DATA_DIR", "/d"},
                                                 {"TW_RESOURCES", "/opt/tw"},
                                                 {"PYTHONUNBUFFERED", "1"},
                                                 {"PYTHONIOENCODING", "utf-8"},
                                                 {"TW_PARENT_PID", "4242"}}));
    EnvironmentAdditions without = backend_environment_additions(3208, std::nullopt, "app", "", 7);
    EXPECT_EQ(without, (EnvironmentAdditions{{"TW_PORT", "3208"},
                                             {"TW_DATA_DIR", "app"},
                                             {"TW_RESOURCES", ""},
                                             {"PYTHONUNBUFFERED", "1"},
                                             {"PYTHONIOENCODING", "utf-8"},
                                             {"TW_PARENT_PID", "7"}}));
}

TEST(BackendPaths, EntryAndResourcesFolder) {
    EXPECT_EQ(entry_path_of("/opt/tw/app"), "/opt/tw/app/src/server.mjs");
    EXPECT_EQ(entry_path_of("app"), "app/src/server.mjs");
    EXPECT_EQ(resources_dir_of("/opt/tw/app"), "/opt/tw");
    EXPECT_EQ(resources_dir_of("/app"), "/");
    EXPECT_EQ(resources_dir_of("app"), ""); // the relative fallback: the empty path
}

TEST(Addresses, BaseUrlNavOriginAndStartUrl) {
    struct PortCase {
        std::uint16_t port;
        std::string base_url;
        std::string nav_origin; // the base address without its trailing slash
    };
    const PortCase ports[] = {
        {3199, "http://127.0.0.1:3199/", "http://127.0.0.1:3199"},
        {3208, "http://127.0.0.1:3208/", "http://127.0.0.1:3208"},
    };
    for (const auto& c : ports) {
        const BackendAddresses addresses = backend_addresses(c.port);
        EXPECT_EQ(addresses.base_url, c.base_url);
        EXPECT_EQ(addresses.nav_origin, c.nav_origin);
    }
    const std::string base = "http://127.0.0.1:3200/";
    struct Case {
        std::optional<std::string> start_path;
        std::string url;
    };
    const Case cases[] = {
        {std::nullopt, base},
        {"///", base},
        {"/", base},
        {"app/index.html", base + "app/index.html"},
        {"//app/index.html", base + "app/index.html"},
        {"/x?q=1#frag", base + "x?q=1#frag"},
        {"\\x", base + "\\x"}, // only slashes are removed
        {" /x", base + " /x"},
        {"/ a b", base + " a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_start_url(base, c.start_path), c.url) << c.start_path.value_or("<unset>");
}

TEST(ExitStatusText, ExitCodeOrSignal) {
    EXPECT_EQ(exit_status_text({.code = 3, .signal = std::nullopt}, std::nullopt), "exit code: 3");
    EXPECT_EQ(exit_status_text({.code = 0, .signal = std::nullopt}, std::nullopt), "exit code: 0");
    EXPECT_EQ(exit_status_text({.code = 255, .signal = std::nullopt}, std::nullopt), "exit code: 255");
    EXPECT_EQ(exit_status_text({.code = std::nullopt, .signal = 9}, "SIGKILL"), "signal: 9 (SIGKILL)");
    EXPECT_EQ(exit_status_text({.code = std::nullopt, .signal = 64}, std::nullopt), "signal: 64");
    EXPECT_EQ(platform::signal_name(9), "SIGKILL");
    EXPECT_EQ(platform::signal_name(15), "SIGTERM");
}

TEST(ProbeReply, AnswersWithTwelveBytesOrMoreHolding200) {
    struct Case {
        std::string received;
        bool answers;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", true},
        {"HTTP/1.0 200 OK", true},
        {"HTTP/1.1 200 ", true},          // 13 bytes
        {"xxxxxxxxx200", true},           // exactly 12
        {"xxxxxxxx200", false},           // 11 never answer
        {"200 OK", false},
        {"", false},
        {"HTTP/1.1 404 Not", false},
        {"HTTP/1.1 500 Int", false},
        {"HTTP/1.1 302 Fou", false},
        {"\xFF\xFE\xFD xxxxx 200", true}, // invalid UTF-8 around the marker
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe_reply_answers(c.received), c.answers) << c.received;
}

TEST(StartupErrorText, MessagesJsonAndReport) {
    EXPECT_EQ(no_free_port_message(), "端口 3199\u20133208 全部被占用，无法启动本地服务。");
    EXPECT_EQ(entry_missing_message("/opt/tw/app/src/server.mjs"), "找不到服务入口：/opt/tw/app/src/server.mjs");
    EXPECT_EQ(start_failed_message("node", "program not found"), "后端起不来（Node：node）：program not found");
    EXPECT_EQ(exited_early_message("exit code: 3"), "后端进程已退出（exit code: 3）。");
    EXPECT_EQ(no_answer_message(), "后端服务 30 秒内没有起来。");
    EXPECT_EQ(invalid_address_message("invalid port"), "窗口地址非法：invalid port");

    StartupError with_tail{"找不到服务入口：C:\\tw\\app", "line 1\n\"q\"\tend"};
    EXPECT_EQ(startup_error_json(with_tail),
              R"({"message":"找不到服务入口：C:\\tw\\app","log_tail":"line 1\n\"q\"\tend"})");
    EXPECT_EQ(startup_failure_report(with_tail),
              "[Tarnwick] 启动失败：找不到服务入口：C:\\tw\\app\nline 1\n\"q\"\tend\n");

    StartupError empty_tail{"后端服务 30 秒内没有起来。", ""};
    EXPECT_EQ(startup_error_json(empty_tail), R"({"message":"后端服务 30 秒内没有起来。","log_tail":""})");
    EXPECT_EQ(startup_failure_report(empty_tail), "[Tarnwick] 启动失败：后端服务 30 秒内没有起来。\n\n");
}

// A listening socket on a free high port of 127.0.0.1 for the probe to reach.
struct TestListener {
    platform::FileDescriptor socket;
    std::uint16_t port = 0;
};

using test_support::local_port;

// The system picks the port, so test programs that run side by side never meet on one.
TestListener listen_somewhere() {
    auto socket = platform::listen_loopback(0, 16);
    if (!socket) {
        ADD_FAILURE() << "listen: " << socket.error().describe();
        return {};
    }
    const std::uint16_t port = local_port(*socket);
    return {std::move(*socket), port};
}

// A port of 127.0.0.1 that refuses connections for as long as the socket lives: bound there
// without listening and without address reuse, so nobody else can listen there meanwhile.
TestListener refusing_port() {
    platform::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "bind: " << std::strerror(errno);
        return {};
    }
    const std::uint16_t port = local_port(socket);
    return {std::move(socket), port};
}

// Accepts one connection, reads the request to its blank line, sends `reply` (when given)
// and closes; the request is kept for the test.
std::thread serve_once(const platform::FileDescriptor& listener, std::optional<std::string> reply,
                       std::string& request) {
    return std::thread([&listener, reply = std::move(reply), &request] {
        auto connection = test_support::accept_one(listener);
        if (!connection.valid())
            return;
        char buffer[256];
        while (request.find("\r\n\r\n") == std::string::npos) {
            auto n = platform::read_some(connection, buffer);
            if (!n || *n == 0)
                break;
            request.append(buffer, *n);
        }
        if (reply)
            (void)platform::send_some(connection, *reply);
        else
            (void)platform::read_some(connection, buffer); // until the probe gives up
    });
}

TEST(ProbeBackend, SendsTheRequestAndJudgesTheFirstReceive) {
    struct Case {
        std::optional<std::string> reply;
        bool answers;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
        {"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n", false},
        {"200 OK", false},                          // fewer than 12 bytes
        {"xxxxxxxxxxxxxxxx200 beyond sixteen", false}, // "200" after the 16 bytes read
        {"", false},                                // closed without a byte
        {std::nullopt, false},                      // never answers: the receive time-out
    };
    for (const auto& c : cases) {
        TestListener listener = listen_somewhere();
        std::string request;
        std::thread server = serve_once(listener.socket, c.reply, request);
        EXPECT_EQ(probe_backend(listener.port), c.answers) << c.reply.value_or("<silent>");
        server.join();
        EXPECT_EQ(request, "GET /__diag HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Nobody listening.
    const TestListener refusing = refusing_port();
    const std::uint16_t closed_port = refusing.port;
    EXPECT_FALSE(probe_backend(closed_port));
}

platform::Child spawn_shell(const std::string& script) {
    auto spawned = platform::spawn_piped(
        {.program = "/bin/sh", .args = {"-c", script}, .working_dir = "", .environment = {"PATH=/usr/bin:/bin"}});
    EXPECT_TRUE(spawned) << spawned.error().describe();
    return std::move(spawned->child);
}

// True once the process has ended and waits to be reaped.
bool is_zombie(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    auto close = content.rfind(')');
    return close != std::string::npos && content.compare(close, 3, ") Z") == 0;
}

TEST(FindFreePort, TakesTheFirstPortOfTheTableThatCanBeListenedOn) {
    // Hold 3199 when we can (something else may hold it already); the choice is then the
    // first later port on which a listen, made the same way, succeeds.
    auto held = platform::listen_loopback(3199, 128);
    std::optional<std::uint16_t> expected;
    for (std::uint16_t port : BACKEND_PORTS) {
        if (platform::listen_loopback(port, 128)) {
            expected = port;
            break;
        }
    }
    std::optional<std::uint16_t> chosen = find_free_port();
    EXPECT_EQ(chosen, expected);
    EXPECT_NE(chosen, std::optional<std::uint16_t>(3199));
    if (chosen) {
        // The test socket is closed again: the back end can listen there.
        EXPECT_TRUE(platform::listen_loopback(*chosen, 128));
    }
}

TEST(WaitForBackend, ReportsAnEarlyExitWithItsStatus) {
    const TestListener refusing = refusing_port();
    const std::uint16_t closed_port = refusing.port;
    struct Case {
        std::string script;
        platform::ExitStatus status;
    };
    const Case cases[] = {
        {"exit 3", {.code = 3, .signal = std::nullopt}},
        {"exit 0", {.code = 0, .signal = std::nullopt}},
        {"kill -9 $$", {.code = std::nullopt, .signal = SIGKILL}},
    };
    for (const auto& c : cases) {
        platform::Child child = spawn_shell(c.script);
        WaitOutcome outcome = wait_for_backend(child, closed_port);
        ASSERT_TRUE(std::holds_alternative<BackendExited>(outcome)) << c.script;
        EXPECT_EQ(std::get<BackendExited>(outcome).status, c.status) << c.script;
    }
}

TEST(WaitForBackend, AnEndedProcessIsExitedEvenWhenItsPortAnswers) {
    TestListener listener = listen_somewhere();
    std::string request;
    std::thread server = serve_once(listener.socket, "HTTP/1.1 200 OK\r\n\r\n", request);
    platform::Child child = spawn_shell("exit 0");
    while (!is_zombie(child.pid()))
        std::this_thread::yield();
    WaitOutcome outcome = wait_for_backend(child, listener.port);
    EXPECT_TRUE(std::holds_alternative<BackendExited>(outcome));
    // The port did answer: the exit test came first, so nobody had asked it.
    EXPECT_TRUE(probe_backend(listener.port));
    server.join();
}

// A started back end that listens on `address` (or whose child does) and answers every probe;
// the port it picked comes on its first output line.
struct AnsweringChild {
    platform::Child child;
    std::uint16_t port = 0;
};

AnsweringChild spawn_answerer(const std::string& address, bool listen_in_child) {
    std::vector<std::string> args {address};
    if (listen_in_child)
        args.push_back("child");
    auto spawned = platform::spawn_piped({.program = std::string(TARNWICK_HELPERS_DIR) + "/loopback_answerer",
                                          .args = args,
                                          .working_dir = "",
                                          .environment = {}});
    EXPECT_TRUE(spawned) << spawned.error().describe();
    if (!spawned)
        return {};
    std::string line;
    char byte = 0;
    while (line.find('\n') == std::string::npos) {
        auto n = platform::read_some(spawned->stdout_read, std::span(&byte, 1));
        if (!n || *n == 0)
            break;
        line += byte;
    }
    EXPECT_FALSE(line.empty()) << "no port from loopback_answerer " << address;
    return {std::move(spawned->child), static_cast<std::uint16_t>(std::atoi(line.c_str()))};
}

TEST(WaitForBackend, ReadyWhenTheBackEndOrItsChildAnswers) {
    struct Case {
        const char* address;
        bool listen_in_child;
    };
    const Case cases[] = {
        {"127.0.0.1", false},
        {"127.0.0.1", true},
        {"0.0.0.0", false},
        {"::", false}, // dual stack: takes IPv4 peers too
    };
    for (const auto& c : cases) {
        AnsweringChild backend = spawn_answerer(c.address, c.listen_in_child);
        WaitOutcome outcome = wait_for_backend(backend.child, backend.port, std::chrono::milliseconds(5000));
        EXPECT_TRUE(std::holds_alternative<BackendReady>(outcome)) << c.address << (c.listen_in_child ? " in a child" : "");
        ASSERT_TRUE(backend.child.kill());
        EXPECT_EQ(backend.child.wait()->signal, SIGKILL);
    }
}

TEST(WaitForBackend, AnAnswerFromAnotherProcessIsNone) {
    // We answer on the port while the started process never listens: every probe is answered,
    // none counts, and the wait runs to its deadline.
    TestListener listener = listen_somewhere();
    std::atomic<int> answered = 0;
    std::atomic<bool> stop = false;
    std::thread server([&] {
        while (!stop) {
            std::string request;
            serve_once(listener.socket, "HTTP/1.1 200 OK\r\n\r\n", request).join();
            if (!request.empty())
                ++answered;
        }
    });
    platform::Child child = spawn_shell("exec sleep 60");
    WaitOutcome outcome = wait_for_backend(child, listener.port, std::chrono::milliseconds(700));
    EXPECT_TRUE(std::holds_alternative<BackendTimedOut>(outcome));
    EXPECT_GE(answered.load(), 2);
    stop = true;
    (void)platform::connect_loopback(listener.port); // wakes the last accept
    server.join();
    (void)child.kill(); // already done by the time-out; not so when the answer counted
    EXPECT_EQ(child.wait()->signal, SIGKILL);
}

TEST(AnswerCameFromBackend, OnlyListenersThatCanTakeTheProbeAndAllOfThemTheBackEnds) {
    using platform::AddressFamily;
    using platform::ListeningSocket;
    using Bytes = std::array<std::uint8_t, 16>;
    const Bytes loopback {127, 0, 0, 1};
    const Bytes other_loopback {127, 0, 0, 2};
    const Bytes any {};
    const Bytes mapped_loopback {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const Bytes ipv6_loopback {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const auto v4 = [](Bytes address, std::uint64_t inode) {
        return ListeningSocket {AddressFamily::IPv4, address, 3199, inode, std::nullopt};
    };
    const auto v6 = [](Bytes address, std::uint64_t inode, std::optional<bool> v6_only) {
        return ListeningSocket {AddressFamily::IPv6, address, 3199, inode, v6_only};
    };
    // The back end's sockets are 10, 11 and 12; everything else is another program's.
    const std::vector<std::uint64_t> backend {10, 11, 12};
    struct Case {
        const char* name;
        std::vector<ListeningSocket> listeners;
        bool counts;
    };
    const Case cases[] = {
        {"the back end on 127.0.0.1", {v4(loopback, 10)}, true},
        {"another program on 127.0.0.1", {v4(loopback, 99)}, false},
        {"nobody listens (any more)", {}, false},
        {"the back end on 0.0.0.0", {v4(any, 11)}, true},
        {"the back end on dual-stack ::", {v6(any, 12, false)}, true},
        {"the back end on :: of unknown kind", {v6(any, 12, std::nullopt)}, true},
        {"the back end on ::ffff:127.0.0.1", {v6(mapped_loopback, 12, false)}, true},
        {"the back end on ::1 only: nothing takes an IPv4 probe", {v6(ipv6_loopback, 12, true)}, false},
        {"the back end on IPv6-only ::", {v6(any, 12, true)}, false},
        {"127.0.0.1 is taken before a wildcard", {v4(loopback, 10), v4(any, 99)}, true},
        {"another program on 127.0.0.1 before the back end's wildcard", {v4(loopback, 99), v4(any, 10)}, false},
        {"another program on IPv6-only :: beside the back end's 0.0.0.0", {v4(any, 10), v6(any, 99, true)}, true},
        {"another program on :: of unknown kind beside the back end's 0.0.0.0", {v4(any, 10), v6(any, 99, std::nullopt)}, false},
        {"a shared port: the back end and another program", {v4(loopback, 10), v4(loopback, 99)}, false},
        {"a shared port: the back end and its child", {v4(loopback, 10), v4(loopback, 11)}, true},
        {"127.0.0.2 is not the probe's address", {v4(other_loopback, 99), v4(any, 10)}, true},
        {"only 127.0.0.2", {v4(other_loopback, 10)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer_came_from_backend(c.listeners, backend), c.counts) << c.name;
}

TEST(WaitForBackend, TimesOutAndKillsTheProcess) {
    const TestListener refusing = refusing_port();
    const std::uint16_t closed_port = refusing.port;
    platform::Child child = spawn_shell("exec sleep 60");
    WaitOutcome outcome = wait_for_backend(child, closed_port, std::chrono::milliseconds(300));
    EXPECT_TRUE(std::holds_alternative<BackendTimedOut>(outcome));
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(WaitForBackend, APauseThatGivesUpAbandonsTheWaitAndLeavesTheProcessToTheCaller) {
    const TestListener refusing = refusing_port();
    platform::Child child = spawn_shell("exec sleep 60");
    int pauses = 0;
    WaitOutcome outcome = wait_for_backend(child, refusing.port, std::chrono::milliseconds(60'000),
                                           [&pauses](std::chrono::milliseconds duration) {
                                               EXPECT_EQ(duration, PROBE_INTERVAL);
                                               return ++pauses < 3;
                                           });
    EXPECT_TRUE(std::holds_alternative<BackendAbandoned>(outcome));
    EXPECT_EQ(pauses, 3);
    auto running = child.try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(child.kill());
    EXPECT_EQ(child.wait()->signal, SIGKILL);
}

TEST(StopBackend, KillsAndReapsTheChildOnceAndThenFindsNone) {
    Shell shell;
    platform::Child child = spawn_shell("exec sleep 60");
    int pid = child.pid();
    shell.store_child(std::move(child));
    stop_backend_of(shell);
    EXPECT_FALSE(shell.take_child().has_value());
    // Reaped: the id no longer names a process (not even a zombie).
    EXPECT_NE(::kill(pid, 0), 0);
    stop_backend_of(shell); // finds none, does nothing

    // A back end that already ended by itself: the kill fails quietly, the wait returns.
    platform::Child ended = spawn_shell("exit 5");
    int ended_pid = ended.pid();
    while (!is_zombie(ended_pid))
        std::this_thread::yield();
    shell.store_child(std::move(ended));
    stop_backend_of(shell);
    EXPECT_NE(::kill(ended_pid, 0), 0);
}

} // namespace
} // namespace tarnwick
