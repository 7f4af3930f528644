/*
 * Opens folders that must be this user's and private, takes an exclusive lock file, and listens on
 * or connects to unix stream sockets named inside such a folder. Addresses go through /proc, so
 * only the folder descriptor, not its path, must fit. The non-blocking sockets made here are
 * served by send_all_and_shutdown and read_byte_within, which share one deadline loop that polls
 * between attempts.
 */
#include "platform/ipc.h"

#include "last_error.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Linux has no bindat or connectat: the name is reached through the folder's descriptor in
// /proc, which keeps the address short however long the folder's own path is.
Result<sockaddr_un> unix_address(const FileDescriptor& folder, const std::string& name) {
    // A name with a slash would reach outside the folder, and an empty one would name the folder
    // itself; both are refused before any socket exists.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::unexpected(Error{EINVAL, "bind"});
    const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, hence >=; the zero is copied along.
    if (path.size() >= sizeof address.sun_path)
        return std::unexpected(Error{ENAMETOOLONG, "bind"});
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A new non-blocking unix stream socket and the address of `name` in the folder.
struct UnixSocket {
    FileDescriptor fd;
    sockaddr_un address;
};

Result<UnixSocket> unix_socket(const FileDescriptor& folder, const std::string& name) {
    auto address = unix_address(folder, name);
    if (!address)
        return std::unexpected(address.error());
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return last_error("socket");
    return UnixSocket{std::move(fd), *address};
}

// Rounding up keeps a deadline 0.4 ms away from becoming a zero-millisecond poll that returns at
// once.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// poll for one descriptor until the deadline: > 0 ready, 0 timed out, < 0 failed.
int poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    pollfd entry{fd, events, 0};
    while (true) {
        // A passed deadline polls with 0, one last check that does not wait; distant ones are
        // capped at INT_MAX ms, poll's largest timeout.
        const auto left = std::max<std::int64_t>(left_until(deadline).count(), 0);
        const int rc = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        // Only EINTR retries, with the time left computed anew, so interruptions do not extend the
        // wait.
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

// Repeats one send or read on a non-blocking descriptor (`attempt` answers what the call
// answered) until it is done or fails for good, waiting for the descriptor in between; the
// count it moved, or ETIMEDOUT once the deadline has passed.
template <class Attempt>
Result<std::size_t> retry_until(int fd, short events, std::chrono::steady_clock::time_point deadline,
                                const char* call, Attempt attempt) {
    while (true) {
        const ssize_t done = attempt();
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return last_error(call);
        // A poll that times out or fails is reported as ETIMEDOUT; a ready descriptor loops back
        // to another attempt.
        if (poll_until(fd, events, deadline) <= 0)
            return std::unexpected(Error{ETIMEDOUT, call});
    }
}

} // namespace

Result<FileDescriptor> open_folder(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return last_error("open");
    return fd;
}

Result<FileDescriptor> open_private_folder(const std::string& path) {
    // Every missing folder on the way is made private; existing ones are left as they are.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return last_error("mkdir");
        if (slash == std::string::npos)
            break;
    }
    // O_NOFOLLOW refuses a symbolic link as the last component, so the checks below apply to the
    // folder itself.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return last_error("open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return last_error("fstat");
    if (info.st_uid != ::geteuid())
        return std::unexpected(Error{EPERM, "fstat"});
    // Group and other bits are stripped only when some are set: 0755 becomes 0700.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0)
        return last_error("fchmod");
    return fd;
}

Result<FileDescriptor> open_user_only_folder(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return last_error("open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return last_error("fstat");
    // Unlike open_private_folder, nothing is created or repaired: the owner must be this user and
    // the mode exactly 0700.
    if (info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700)
        return std::unexpected(Error{EPERM, "fstat"});
    return fd;
}

Result<LockOutcome> try_lock_file(const FileDescriptor& folder, const std::string& name) {
    // The lock file is created if missing and never removed; the lock is held while the returned
    // descriptor stays open.
    FileDescriptor fd(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return last_error("open");
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Another holder: an empty descriptor with the flag set, not an error.
        if (errno == EWOULDBLOCK)
            return LockOutcome{FileDescriptor(), true};
        return last_error("flock");
    }
    return LockOutcome{std::move(fd), false};
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname may fill all but the last byte, so the name stays terminated even when cut
    // short; a failed or empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

Result<FileDescriptor> listen_unix(const FileDescriptor& folder, const std::string& name, int backlog) {
    auto socket = unix_socket(folder, name);
    if (!socket)
        return std::unexpected(socket.error());
    auto& [fd, address] = *socket;
    ::unlinkat(folder.get(), name.c_str(), 0); // a socket left by a copy that ended without cleaning up
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return last_error("bind");
    if (::listen(fd.get(), backlog) != 0)
        return last_error("listen");
    return std::move(fd);
}

Result<FileDescriptor> connect_unix(const FileDescriptor& folder, const std::string& name) {
    auto socket = unix_socket(folder, name);
    if (!socket)
        return std::unexpected(socket.error());
    auto& [fd, address] = *socket;
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return last_error("connect");
    return std::move(fd);
}

Result<FileDescriptor> accept_unix(const FileDescriptor& listener) {
    int fd;
    do {
        // The accepted socket is non-blocking and close-on-exec from the same call, as the
        // deadline helpers below expect.
        fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return last_error("accept4");
    return FileDescriptor(fd);
}

Result<> send_all_and_shutdown(const FileDescriptor& socket, std::string_view bytes,
                               std::chrono::milliseconds timeout) {
    const int fd = socket.get();
    // One deadline covers every send, so a slow reader cannot stretch the total past timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        auto sent = retry_until(fd, POLLOUT, deadline, "send",
                                [&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (!sent)
            return std::unexpected(sent.error());
        bytes.remove_prefix(*sent);
    }
    // Shutting down the writing side tells the peer no more bytes follow, while reading stays
    // possible.
    if (::shutdown(fd, SHUT_WR) != 0)
        return last_error("shutdown");
    return {};
}

Result<std::optional<char>> read_byte_within(const FileDescriptor& socket, std::chrono::milliseconds timeout) {
    const int fd = socket.get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char byte = 0;
    auto got = retry_until(fd, POLLIN, deadline, "read", [&] { return ::read(fd, &byte, 1); });
    if (!got)
        return std::unexpected(got.error());
    // Zero bytes read is the peer's shutdown, returned as nothing rather than an error.
    if (*got == 0)
        return std::nullopt;
    return byte;
}

std::vector<std::string> own_arguments() {
    // An unreadable cmdline gives no arguments; "a\0b\0" gives "a" and "b", and a last argument
    // without its zero is still kept.
    const std::string all = read_file("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            args.push_back(all.substr(start));
            break;
        }
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// _exit skips atexit handlers and static destructors.
void exit_process_now(int code) { ::_exit(code); }

} // namespace platform
