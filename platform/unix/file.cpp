#include "platform/file.h"

#include "last_error.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

void FileDescriptor::reset() {
    if (m_fd >= 0)
        ::close(m_fd); // the descriptor is gone even when close reports an error
    m_fd = -1;
}

namespace {

// The open itself never waits: a FIFO in place of a file would hold it until a peer opens the
// other end, the main thread too and for good.
Result<FileDescriptor> open_nonblocking(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return last_error("open");
    return FileDescriptor(fd);
}

} // namespace

// Left non-blocking, which changes nothing for a regular file and costs the log pumps, which
// open the log for each line, no further call; write_all waits for a FIFO reader's room.
Result<FileDescriptor> open_append(const std::string& path) {
    return open_nonblocking(path, O_WRONLY | O_APPEND | O_CREAT);
}

Result<FileDescriptor> open_read(const std::string& path) {
    auto opened = open_nonblocking(path, O_RDONLY);
    if (!opened)
        return opened;
    // Reads block as usual once open.
    const int status = ::fcntl(opened->get(), F_GETFL);
    if (status < 0 || ::fcntl(opened->get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return last_error("fcntl");
    return opened;
}

Result<std::size_t> read_some(const FileDescriptor& fd, std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return last_error("read");
    }
}

Result<std::size_t> send_some(const FileDescriptor& socket, std::string_view bytes) {
    for (;;) {
        ssize_t n = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return last_error("send");
    }
}

Result<> write_all(const FileDescriptor& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A full pipe or FIFO behind a non-blocking descriptor: wait for room.
                pollfd writable{.fd = fd.get(), .events = POLLOUT, .revents = 0};
                if (::poll(&writable, 1, -1) < 0 && errno != EINTR)
                    return last_error("poll");
                continue;
            }
            return last_error("write");
        }
        if (n == 0)
            return std::unexpected(Error{EIO, "write"});
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string> read_file(const std::string& path) {
    auto fd = open_read(path);
    if (!fd)
        return std::unexpected(fd.error());
    std::string content;
    char buffer[8192];
    for (;;) {
        auto n = read_some(*fd, buffer);
        if (!n)
            return std::unexpected(n.error());
        if (*n == 0)
            return content;
        content.append(buffer, *n);
    }
}

} // namespace platform
