#include "platform/ipc.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::unexpected<Error> os_error(const char* call) { return std::unexpected(Error{errno, call}); }

// Linux has no bindat or connectat: the name is reached through the folder's descriptor in
// /proc, which keeps the address short however long the folder's own path is.
Result<sockaddr_un> unix_address(int folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::unexpected(Error{EINVAL, "bind"});
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::unexpected(Error{ENAMETOOLONG, "bind"});
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// poll for one descriptor until the deadline: > 0 ready, 0 timed out, < 0 failed.
int poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    pollfd entry{fd, events, 0};
    while (true) {
        const auto left = std::max<std::int64_t>(left_until(deadline).count(), 0);
        const int rc = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

} // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<OwnedFd> open_folder(const std::string& path) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return os_error("open");
    return fd;
}

Result<OwnedFd> open_private_folder(const std::string& path) {
    // Every missing folder on the way is made private; existing ones are left as they are.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return os_error("mkdir");
        if (slash == std::string::npos)
            break;
    }
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return os_error("open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return os_error("fstat");
    if (info.st_uid != ::geteuid())
        return std::unexpected(Error{EPERM, "fstat"});
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0)
        return os_error("fchmod");
    return fd;
}

Result<LockOutcome> try_lock_file(int folder, const std::string& name) {
    OwnedFd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return os_error("open");
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            return LockOutcome{OwnedFd(), true};
        return os_error("flock");
    }
    return LockOutcome{std::move(fd), false};
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

Result<OwnedFd> listen_unix(int folder, const std::string& name, int backlog) {
    auto address = unix_address(folder, name);
    if (!address)
        return std::unexpected(address.error());
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return os_error("socket");
    ::unlinkat(folder, name.c_str(), 0); // a socket left by a copy that ended without cleaning up
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return os_error("bind");
    if (::listen(fd.get(), backlog) != 0)
        return os_error("listen");
    return fd;
}

Result<OwnedFd> connect_unix(int folder, const std::string& name) {
    auto address = unix_address(folder, name);
    if (!address)
        return std::unexpected(address.error());
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return os_error("socket");
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return os_error("connect");
    return fd;
}

Result<OwnedFd> accept_unix(int listener) {
    int fd;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return os_error("accept4");
    return OwnedFd(fd);
}

Result<> send_all_and_shutdown(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return os_error("send");
        if (poll_until(fd, POLLOUT, deadline) <= 0)
            return std::unexpected(Error{ETIMEDOUT, "send"});
    }
    if (::shutdown(fd, SHUT_WR) != 0)
        return os_error("shutdown");
    return {};
}

Result<std::string> read_some(int fd) {
    char buffer[4096];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return os_error("read");
    return std::string(buffer, static_cast<std::size_t>(got));
}

Result<std::optional<char>> read_byte_within(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            return byte;
        if (got == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return os_error("read");
        if (poll_until(fd, POLLIN, deadline) <= 0)
            return std::unexpected(Error{ETIMEDOUT, "read"});
    }
}

Result<> write_byte(int fd, char byte) {
    ssize_t sent;
    do {
        sent = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != 1)
        return os_error("send");
    return {};
}

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

Result<std::string> current_dir() {
    std::string buffer(PATH_MAX, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return os_error("getcwd");
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

void exit_process_now(int code) { ::_exit(code); }

} // namespace platform
