/*
 * Finds the TCP sockets listening on a port, and the socket inodes held by a process and its
 * descendants, from Linux's socket-diagnostics netlink interface and from /proc. tcp_listeners
 * asks the kernel over netlink for IPv4 and then IPv6 listeners and filters them by port itself;
 * if either query fails, it parses /proc/net/tcp and tcp6 instead. socket_inodes_of_process_tree
 * walks the tree through per-thread children lists, or through every process's parent when those
 * lists are absent, and reads each process's descriptor links. Both routes record each listener's
 * socket inode, the same number the descriptor links carry.
 */
#include "platform/socket_owner.h"

#include "last_error.h"

#include "platform/file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Serves as a bit position in the diagnostics request's state mask, and is compared with the
// hexadecimal state column of /proc/net/tcp, where it reads "0A".
constexpr int TCP_LISTEN_STATE = 10; // TCP_LISTEN of the kernel's TCP states

// The whole text must be one number: empty text, a leading blank or '+', trailing characters or a
// value out of Number's range all give nothing. For example, "0A" in base 16 gives 10, and "12x"
// gives nothing.
template <class Number> std::optional<Number> parse_number(std::string_view text, int base) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// Splits on runs of blanks and tabs, so no field is ever empty; a newline is not a separator. The
// views point into line, whose storage must outlive the result.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        std::size_t stop = line.find_first_of(" \t", start);
        if (stop == std::string_view::npos)
            stop = line.size();
        fields.push_back(line.substr(start, stop - start));
        at = stop;
    }
    return fields;
}

// Socket diagnostics ---------------------------------------------------------------------------

struct DiagRequest {
    // The request follows the netlink header directly, and nlmsg_len covers the whole struct.
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// Whether an IPv6 listener takes IPv6 peers only, from the attributes after its record.
std::optional<bool> v6_only_attribute(const char* attributes, std::size_t length) {
    // Each rtattr length counts its own header, and the next one starts at the 4-byte-aligned
    // length: an attribute of length 5 puts the next at at + 8. A truncated or impossible length
    // ends the walk with no answer. The flag is the first byte after the attribute header.
    std::size_t at = 0;
    while (at + sizeof(rtattr) <= length) {
        rtattr attribute;
        std::memcpy(&attribute, attributes + at, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > length)
            break;
        if (attribute.rta_type == INET_DIAG_SKV6ONLY && attribute.rta_len >= RTA_LENGTH(1))
            return attributes[at + RTA_LENGTH(0)] != 0;
        at += RTA_ALIGN(attribute.rta_len);
    }
    return std::nullopt;
}

// Appends the listeners of one address family on the port; an error when the kernel offers no
// socket diagnostics for TCP.
Result<> append_diag_listeners(int family, std::uint16_t port, std::vector<ListeningSocket>& out) {
    // A kernel without TCP socket diagnostics fails here or in the reply, which sends
    // tcp_listeners to the /proc tables.
    FileDescriptor link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!link.valid())
        return last_error("socket");
    DiagRequest message{};
    // This asks for a dump of every TCP socket of the family that is in the listening state. The
    // port is not part of the request, so the replies are filtered below.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN_STATE;
    // A zeroed nl_pid addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        if (::sendto(link.get(), &message, sizeof message, 0,
                     reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0)
            break;
        if (errno != EINTR)
            return last_error("sendto");
    }
    // Each read returns one datagram that may carry several netlink messages, all of them walked
    // by the inner loop.
    std::array<char, 32 * 1024> buffer;
    for (;;) {
        auto received = read_some(link, buffer);
        if (!received)
            return std::unexpected(received.error());
        // An empty read counts as a protocol error: only NLMSG_DONE, NLMSG_ERROR or a failure ends
        // the loop.
        if (*received == 0)
            return std::unexpected(Error{EPROTO, "recv"});
        const std::size_t size = *received;
        std::size_t at = 0;
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            // A message whose length runs past the received data aborts the whole query with
            // EPROTO instead of skipping it.
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > size)
                return std::unexpected(Error{EPROTO, "recv"});
            if (header.nlmsg_type == NLMSG_DONE)
                return {};
            // The kernel reports a negative errno, which is negated here: -2 becomes code 2. An
            // error field of zero is an acknowledgment and ends the dump like NLMSG_DONE.
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr failure{};
                if (header.nlmsg_len >= NLMSG_LENGTH(sizeof failure))
                    std::memcpy(&failure, buffer.data() + at + NLMSG_HDRLEN, sizeof failure);
                if (failure.error == 0)
                    return {};
                return std::unexpected(Error{-failure.error, "sock_diag"});
            }
            // Messages of other types, and records shorter than inet_diag_msg, are passed over.
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg record;
                std::memcpy(&record, buffer.data() + at + NLMSG_HDRLEN, sizeof record);
                // The source port arrives in network byte order, so 8080 is sent as the bytes 0x1F
                // 0x90.
                if (ntohs(record.id.idiag_sport) == port) {
                    ListeningSocket listener;
                    listener.family =
                        record.idiag_family == AF_INET6 ? AddressFamily::IPv6 : AddressFamily::IPv4;
                    std::memcpy(listener.address.data(), record.id.idiag_src,
                                listener.family == AddressFamily::IPv6 ? 16 : 4);
                    listener.port = port;
                    listener.inode = record.idiag_inode;
                    // Attributes start after the netlink header and the record. Only IPv6
                    // listeners get v6_only; IPv4 ones keep ListeningSocket's default.
                    const std::size_t attributes = NLMSG_LENGTH(sizeof record);
                    if (listener.family == AddressFamily::IPv6)
                        listener.v6_only = v6_only_attribute(buffer.data() + at + attributes,
                                                             header.nlmsg_len - attributes);
                    out.push_back(listener);
                }
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

// Processes -----------------------------------------------------------------------------------

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The parent of every process that can be read now, as (process, parent) pairs.
std::vector<std::pair<int, int>> parents_of_processes() {
    std::vector<std::pair<int, int>> parents;
    Directory proc(::opendir("/proc"));
    if (!proc)
        return parents;
    while (const dirent* entry = ::readdir(proc.get())) {
        auto pid = parse_number<int>(entry->d_name, 10);
        if (!pid)
            continue;
        auto stat = read_file("/proc/" + std::to_string(*pid) + "/stat");
        if (!stat)
            continue;
        // "pid (command) state ppid …": the command may hold blanks and parentheses itself.
        std::size_t close = stat->rfind(')');
        if (close == std::string::npos)
            continue;
        // Everything after the last ')' starts with " state ppid", so fields[1] is the parent. For
        // "42 (a) b) S 1 …", the parent is 1.
        auto fields = fields_of(std::string_view(*stat).substr(close + 1));
        if (fields.size() < 2)
            continue;
        if (auto parent = parse_number<int>(fields[1], 10))
            parents.emplace_back(*pid, *parent);
    }
    return parents;
}

// The children of a process from /proc/<pid>/task/<tid>/children, one list per thread; nothing
// when the kernel keeps no such lists.
std::optional<std::vector<int>> children_of(int pid) {
    const std::string tasks_path = "/proc/" + std::to_string(pid) + "/task";
    Directory tasks(::opendir(tasks_path.c_str()));
    // An empty list rather than nothing, so one unreadable process does not push process_tree into
    // the slower scan.
    if (!tasks)
        return std::vector<int>{}; // gone, or not ours to read
    std::vector<int> children;
    while (const dirent* entry = ::readdir(tasks.get())) {
        if (!parse_number<int>(entry->d_name, 10))
            continue;
        auto list = read_file(tasks_path + "/" + entry->d_name + "/children");
        if (!list) {
            // ENOENT while the thread's directory still exists means the kernel keeps no children
            // lists. If the thread has just ended, it is skipped instead.
            if (list.error().code == ENOENT &&
                ::access((tasks_path + "/" + entry->d_name).c_str(), F_OK) == 0)
                return std::nullopt;
            continue;
        }
        for (auto field : fields_of(*list)) {
            if (auto child = parse_number<int>(field, 10))
                children.push_back(*child);
        }
    }
    return children;
}

} // namespace

// Breadth-first: tree grows while next walks it, and the find both avoids duplicates and stops
// cycles. The root always comes first, even when no process has that number.
std::vector<int> process_tree_from_parents(int root_pid) {
    const auto parents = parents_of_processes();
    std::vector<int> tree{root_pid};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[next] && std::find(tree.begin(), tree.end(), pid) == tree.end())
                tree.push_back(pid);
        }
    }
    return tree;
}

// The children lists are read where the kernel keeps them; otherwise every process's parent is
// (slower: one file per process on the machine).
std::vector<int> process_tree(int root_pid) {
    // Any process without children lists throws away the partial tree and restarts the whole walk
    // from parents.
    std::vector<int> tree{root_pid};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        auto children = children_of(tree[next]);
        if (!children)
            return process_tree_from_parents(root_pid);
        for (int child : *children) {
            // A process handed to a new parent while we read can be listed twice.
            if (std::find(tree.begin(), tree.end(), child) == tree.end())
                tree.push_back(child);
        }
    }
    return tree;
}

namespace {

// Descriptor links to sockets read like "socket:[12345]". readlinkat adds no terminating zero, and
// a target longer than 64 bytes is cut and fails the ']' check. An unreadable fd folder adds
// nothing.
void append_socket_inodes(int pid, std::vector<std::uint64_t>& out) {
    Directory descriptors(::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str()));
    if (!descriptors)
        return;
    constexpr std::string_view prefix = "socket:[";
    while (const dirent* entry = ::readdir(descriptors.get())) {
        std::array<char, 64> target;
        ssize_t length =
            ::readlinkat(::dirfd(descriptors.get()), entry->d_name, target.data(), target.size());
        if (length <= 0)
            continue;
        std::string_view link(target.data(), static_cast<std::size_t>(length));
        if (!link.starts_with(prefix) || !link.ends_with(']'))
            continue;
        if (auto inode = parse_number<std::uint64_t>(
                link.substr(prefix.size(), link.size() - prefix.size() - 1), 10))
            out.push_back(*inode);
    }
}

} // namespace

std::optional<ListeningSocket> parse_proc_net_tcp_line(std::string_view line,
                                                       AddressFamily family) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode …"
    const auto fields = fields_of(line);
    // The inode is fields[9]. The table's header line fails the state parse below, because "st" is
    // not hexadecimal.
    if (fields.size() < 10)
        return std::nullopt;
    auto state = parse_number<unsigned>(fields[3], 16);
    if (!state || *state != TCP_LISTEN_STATE)
        return std::nullopt;
    const std::string_view local = fields[1];
    const std::size_t colon = local.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view address = local.substr(0, colon);
    const std::string_view port = local.substr(colon + 1);
    // An IPv4 address is 8 hexadecimal digits and an IPv6 address is 32; the port is always 4.
    const std::size_t words = family == AddressFamily::IPv4 ? 1 : 4;
    if (address.size() != words * 8 || port.size() != 4)
        return std::nullopt;
    ListeningSocket listener;
    listener.family = family;
    for (std::size_t word = 0; word < words; ++word) {
        // Each 32-bit word is printed as the number its bytes make in memory, so copying the
        // number back restores the bytes in network order, whatever the machine's byte order.
        auto value = parse_number<std::uint32_t>(address.substr(word * 8, 8), 16);
        if (!value)
            return std::nullopt;
        std::memcpy(listener.address.data() + word * 4, &*value, 4);
    }
    // The port is printed as a plain number, so "1F90" gives 8080.
    auto port_number = parse_number<std::uint16_t>(port, 16);
    auto inode = parse_number<std::uint64_t>(fields[9], 10);
    if (!port_number || !inode)
        return std::nullopt;
    listener.port = *port_number;
    listener.inode = *inode;
    return listener;
}

Result<std::vector<ListeningSocket>> tcp_listeners_from_proc(std::uint16_t port) {
    std::vector<ListeningSocket> listeners;
    for (auto [path, family] : {std::pair{"/proc/net/tcp", AddressFamily::IPv4},
                                std::pair{"/proc/net/tcp6", AddressFamily::IPv6}}) {
        auto table = read_file(path);
        if (!table) {
            // Without IPv6 in the kernel there is no tcp6 table, and nothing can listen there.
            if (family == AddressFamily::IPv6)
                continue;
            return std::unexpected(table.error());
        }
        std::string_view rest = *table;
        // A last line without a newline is still parsed, and blank lines fail the field count.
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            auto listener = parse_proc_net_tcp_line(line, family);
            if (listener && listener->port == port)
                listeners.push_back(*listener);
        }
    }
    return listeners;
}

Result<std::vector<ListeningSocket>> tcp_listeners(std::uint16_t port) {
    std::vector<ListeningSocket> listeners;
    // If IPv4 succeeds but IPv6 fails, the IPv4 entries are dropped, because the /proc path builds
    // its own list. Listeners from /proc carry no v6_only.
    if (append_diag_listeners(AF_INET, port, listeners) &&
        append_diag_listeners(AF_INET6, port, listeners))
        return listeners;
    return tcp_listeners_from_proc(port);
}

std::vector<std::uint64_t> socket_inodes_of_process_tree(int root_pid) {
    std::vector<std::uint64_t> inodes;
    for (int pid : process_tree(root_pid))
        append_socket_inodes(pid, inodes);
    // Sorting and removing duplicates keeps one entry for a socket shared by several processes,
    // for example one inherited by a child.
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    return inodes;
}

} // namespace platform
