// Who holds a listening TCP socket: the kernel's list of listening sockets on a port, and the
// sockets that a process and the processes it started hold open. Linux finds both through
// socket inodes: the socket diagnostics (or /proc/net/tcp{,6}) name a listener's inode, and
// /proc/<pid>/fd links to "socket:[inode]".
#pragma once

#include "platform/system.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

enum class AddressFamily { IPv4, IPv6 };

// A TCP socket in the listening state.
struct ListeningSocket {
    AddressFamily family = AddressFamily::IPv4;
    // The bound address in network byte order; an IPv4 address fills the first four bytes.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    // Whether an IPv6 socket refuses IPv4 peers; unknown when the kernel's list does not say.
    std::optional<bool> v6_only;

    friend bool operator==(const ListeningSocket&, const ListeningSocket&) = default;
};

// The listening TCP sockets (IPv4 and IPv6) of this network namespace on that port, from the
// kernel's socket diagnostics; where those are not to be had, from /proc/net/tcp and tcp6.
Result<std::vector<ListeningSocket>> tcp_listeners(std::uint16_t port);

// The same from /proc/net/tcp and /proc/net/tcp6 alone (v6_only unknown).
Result<std::vector<ListeningSocket>> tcp_listeners_from_proc(std::uint16_t port);

// One line of /proc/net/tcp (IPv4) or /proc/net/tcp6 (IPv6) as a listening socket; nothing for
// the heading, a socket in another state or a line that does not parse.
std::optional<ListeningSocket> parse_proc_net_tcp_line(std::string_view line, AddressFamily family);

// The process followed by its descendants (each after its parent), as far as they can be read.
std::vector<int> process_tree(int root_pid);

// The same, found by reading the parent of every process on the machine: the way for kernels
// that keep no lists of children.
std::vector<int> process_tree_from_parents(int root_pid);

// The inodes of the sockets held open by the process and by every process descended from it,
// sorted. Processes that cannot be read (gone, or another user's) add nothing.
std::vector<std::uint64_t> socket_inodes_of_process_tree(int root_pid);

} // namespace platform
