#include "platform/ipc.h"

#include <cerrno>
#include <climits>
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

Result<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::unexpected(Error{ENAMETOOLONG, "bind"});
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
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

Result<LockOutcome> try_lock_file(const std::string& path) {
    OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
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

Result<> ensure_private_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error("mkdir");
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return os_error("lstat");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return std::unexpected(Error{EPERM, "lstat"});
    return {};
}

unsigned current_uid() { return static_cast<unsigned>(::getuid()); }

Result<OwnedFd> listen_unix(const std::string& path) {
    auto address = unix_address(path);
    if (!address)
        return std::unexpected(address.error());
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return os_error("socket");
    ::unlink(path.c_str()); // a socket left by a copy that ended without cleaning up
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return os_error("bind");
    if (::listen(fd.get(), 16) != 0)
        return os_error("listen");
    return fd;
}

Result<OwnedFd> connect_unix(const std::string& path) {
    auto address = unix_address(path);
    if (!address)
        return std::unexpected(address.error());
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

Result<> set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return os_error("fcntl");
    return {};
}

Result<> send_all_and_shutdown(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return os_error("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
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

bool wait_for_byte(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    char byte = 0;
    return ::read(fd, &byte, 1) == 1;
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
