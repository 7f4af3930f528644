// Listening sockets and their owners: the lines of /proc/net/tcp{,6}, and real listeners of
// this test found through the socket diagnostics, through /proc, and among our descriptors.
#include "platform/file.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/socket_owner.h"
#include "tests/common/loopback.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Each case pairs one line of /proc/net/tcp or /proc/net/tcp6 with the family it is read as, and
// only a line in state 0A with a well-formed address, port and inode yields a ListeningSocket. In
// the first case, 0100007F is the 32-bit word that little-endian memory holds as 127 0 0 1, 0C7F
// is port 3199, and 44974, the tenth field, is the inode.
TEST(ParseProcNetTcpLine, ReadsListenersAndPassesOverEverythingElse) {
    // The kernel prints each 32-bit word of an address as this machine holds it in memory.
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the lines below are a little-endian machine's";
    // An IPv4 address fills the first four of the sixteen bytes and leaves the rest zero.
    const Bytes loopback{127, 0, 0, 1};
    // The third word of this IPv4-mapped loopback prints as FFFF0000 because the bytes 0 0 ff ff
    // sit in memory in that order.
    const Bytes mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    // For the same reason, the last word of this address prints as 01000000.
    const Bytes ipv6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* line;
        AddressFamily family;
        std::optional<ListeningSocket> expected;
    };
    // The second case gives the wildcard address as all-zero bytes and an inode of 2^64 - 1, so
    // the parse must keep the full 64-bit range; 0C80 is port 3200. Among the rejected lines,
    // state 01 is a connection, the third line stops at the uid field and has no inode, 44x74 is
    // not a number, and 100007F has seven digits instead of eight.
    const Case cases[] = {
        {"   0: 0100007F:0C7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
         "0 44974 1 "
         "000000008521ca56 100 0 0 10 0",
         AddressFamily::IPv4,
         ListeningSocket{AddressFamily::IPv4, loopback, 3199, 44974, std::nullopt}},
        {"   1: 00000000:0C80 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
         "0 "
         "18446744073709551615 1 0000000000000000 100 0 0 10 0",
         AddressFamily::IPv4,
         ListeningSocket{AddressFamily::IPv4, {}, 3200, 18446744073709551615u, std::nullopt}},
        {"   0: 00000000000000000000000000000000:0C7F 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 "
         "00:00000000 00000000  1000        0 51234 1 0000000000000000 100 0 0 10 0",
         AddressFamily::IPv6, ListeningSocket{AddressFamily::IPv6, {}, 3199, 51234, std::nullopt}},
        {"   1: 0000000000000000FFFF00000100007F:0C7F 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 "
         "00:00000000 00000000  1000        0 7 1 0000000000000000 100 0 0 10 0",
         AddressFamily::IPv6,
         ListeningSocket{AddressFamily::IPv6, mapped_loopback, 3199, 7, std::nullopt}},
        {"   2: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 "
         "00:00000000 00000000  1000        0 8 1 0000000000000000 100 0 0 10 0",
         AddressFamily::IPv6,
         ListeningSocket{AddressFamily::IPv6, ipv6_loopback, 8080, 8, std::nullopt}},
        // An established connection on the port, the heading, and lines that do not parse.
        {"   3: 0100007F:0C7F 0100007F:D6A2 01 00000000:00000000 00:00000000 00000000  1000        "
         "0 44990 1",
         AddressFamily::IPv4, std::nullopt},
        {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode",
         AddressFamily::IPv4, std::nullopt},
        {"   0: 0100007F:0C7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000",
         AddressFamily::IPv4, std::nullopt},
        {"   0: 0100007F:0C7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 "
         "44x74 1",
         AddressFamily::IPv4, std::nullopt},
        {"   0: 100007F:0C7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 44974 "
         "1",
         AddressFamily::IPv4, std::nullopt},
        // An IPv4 line read as IPv6 (and the reverse) has an address of the wrong length.
        {"   0: 0100007F:0C7F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 "
         "44974 1",
         AddressFamily::IPv6, std::nullopt},
        {"   0: 00000000000000000000000000000000:0C7F 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 "
         "00:00000000 00000000  1000        0 51234 1",
         AddressFamily::IPv4, std::nullopt},
        {"", AddressFamily::IPv4, std::nullopt},
    };
    // The line is printed with a failure so the failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(parse_proc_net_tcp_line(c.line, c.family), c.expected) << c.line;
}

// The inode that fstat reports is the number both sources give, so it picks out our own listener
// among all those on the port. EXPECT is used because a gtest ASSERT cannot return from a function
// that returns a value.
std::uint64_t inode_of(const FileDescriptor& socket) {
    struct stat info {};
    EXPECT_EQ(::fstat(socket.get(), &info), 0);
    return info.st_ino;
}

// A dual-stack listener on the IPv6 wildcard at a port the system picks.
FileDescriptor listen_dual_stack() {
    FileDescriptor socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zero turns IPV6_V6ONLY off so the listener also takes IPv4 peers. It is set before bind
    // because the option cannot change once the socket is bound.
    const int v6_only = 0;
    (void)::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
    // With port zero in the zeroed address, the system picks a free port.
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    // If the socket failed to open, the short-circuit skips bind and listen. The failure is
    // reported, but the descriptor is still returned, so the test goes on and fails at its later
    // checks.
    if (!socket.valid() ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 4) != 0)
        ADD_FAILURE() << "dual-stack listen: " << std::strerror(errno);
    return socket;
}

std::uint16_t port_of_ipv6(const FileDescriptor& socket) {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The port is stored in network byte order and is turned into host order for comparison.
    return ntohs(address.sin6_port);
}

// Both finders, the socket diagnostics and the /proc parsing, must report the same single listener
// for each port, matched by inode.
TEST(TcpListeners, FindOurListenersByInodeThroughBothSources) {
    auto ipv4 = listen_loopback(0, 4);
    ASSERT_TRUE(ipv4) << ipv4.error().describe();
    const std::uint16_t ipv4_port = tarnwick::test_support::local_port(*ipv4);
    FileDescriptor ipv6 = listen_dual_stack();
    const std::uint16_t ipv6_port = port_of_ipv6(ipv6);
    // A connection on the port is not a listener.
    auto connected = connect_loopback(ipv4_port);
    ASSERT_TRUE(connected);

    for (auto* find : {&tcp_listeners, &tcp_listeners_from_proc}) {
        auto found = (*find)(ipv4_port);
        ASSERT_TRUE(found) << found.error().describe();
        // Exactly one is expected: the connection made above uses the same local port but is not
        // listening, so it must be left out.
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().family, AddressFamily::IPv4);
        EXPECT_EQ(found->front().inode, inode_of(*ipv4));
        EXPECT_EQ(found->front().address, (Bytes{127, 0, 0, 1}));
        EXPECT_EQ(found->front().port, ipv4_port);

        // The dual-stack listener shows up as IPv6 with the all-zero wildcard address.
        auto dual = (*find)(ipv6_port);
        ASSERT_TRUE(dual);
        ASSERT_EQ(dual->size(), 1u);
        EXPECT_EQ(dual->front().family, AddressFamily::IPv6);
        EXPECT_EQ(dual->front().inode, inode_of(ipv6));
        EXPECT_EQ(dual->front().address, Bytes{});
    }
    // Only the diagnostics tell whether an IPv6 listener takes IPv4 peers.
    EXPECT_EQ(tcp_listeners(ipv6_port)->front().v6_only, std::optional<bool>(false));
    // The /proc lines carry no such flag, so that source leaves it unknown.
    EXPECT_EQ(tcp_listeners_from_proc(ipv6_port)->front().v6_only, std::nullopt);
}

// socket_inodes_of_process_tree gathers the inodes of the sockets held by a process and by its
// descendants.
TEST(SocketInodesOfProcessTree, HoldsOurSocketsAndNotAnotherProcesssTree) {
    auto listener = listen_loopback(0, 4);
    ASSERT_TRUE(listener);
    const std::uint64_t inode = inode_of(*listener);
    // The result must come sorted, because binary_search is only valid on a sorted range; the next
    // check confirms the order.
    const auto ours = socket_inodes_of_process_tree(current_pid());
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), inode));
    EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end()));

    // A child of ours is in our tree; we are not in its.
    auto child = spawn_piped(
        {.program = "/bin/sleep", .args = {"60"}, .working_dir = "", .environment = {}});
    ASSERT_TRUE(child) << child.error().describe();
    // The sleeping child holds none of our descriptors, so our listener's inode must not appear in
    // its tree.
    const auto its = socket_inodes_of_process_tree(child->child.pid());
    EXPECT_FALSE(std::binary_search(its.begin(), its.end(), inode));
    // A pid that names no process gives an empty set rather than an error.
    EXPECT_TRUE(socket_inodes_of_process_tree(-1).empty());
    // The child is killed and reaped so the test leaves no process behind.
    ASSERT_TRUE(child->child.kill());
    (void)child->child.wait();
}

// The expected tree is the outer shell, its two inner shells and their two sleeps, five processes
// in all.
TEST(ProcessTree, HoldsTheDescendantsBothWays) {
    // sh with two children of its own, each with a child of its own.
    auto shell =
        spawn_piped({.program = "/bin/sh",
                     .args = {"-c", "sh -c 'sleep 60 & wait' & sh -c 'sleep 60 & wait' & wait"},
                     .working_dir = "",
                     .environment = {"PATH=/usr/bin:/bin"}});
    ASSERT_TRUE(shell) << shell.error().describe();
    const int root = shell->child.pid();
    std::vector<int> tree;
    // The inner processes start after spawn_piped returns, so the tree is read again every 10 ms,
    // for up to about five seconds, until all five appear.
    for (int attempt = 0; attempt < 500 && tree.size() < 5; ++attempt) {
        tree = process_tree(root);
        ::usleep(10'000);
    }
    ASSERT_EQ(tree.size(), 5u);
    // process_tree puts the root first but fixes no order for the rest, so the comparison with the
    // tree built from parent links is done on sorted copies.
    EXPECT_EQ(tree.front(), root);
    auto sorted = [](std::vector<int> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    EXPECT_EQ(sorted(process_tree_from_parents(root)), sorted(tree));
    // A root of -1, which names no process, still comes back as a one-element tree.
    EXPECT_EQ(process_tree(-1), std::vector<int>{-1});
    // Killing the outer shell alone orphans the inner shells and sleeps, so each of them is killed
    // by pid below.
    ASSERT_TRUE(shell->child.kill());
    (void)shell->child.wait();
    // The orphans end with their sleeps; they are not ours to wait for.
    for (int pid : tree)
        if (pid != root)
            ::kill(pid, SIGKILL);
}

} // namespace
} // namespace platform
