#include "platform/net.h"

#include "last_error.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Result<FileDescriptor> tcp_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return last_error("socket");
    return FileDescriptor(fd);
}

} // namespace

Result<FileDescriptor> listen_loopback(std::uint16_t port, int backlog) {
    auto socket = tcp_socket();
    if (!socket)
        return socket;
    // Without SO_REUSEADDR Linux refuses the port for a minute after the back end served a
    // page (its connections linger in TIME_WAIT), and a restart would move to the next port,
    // another origin with other stored data. With it the bind still fails while anyone
    // listens there, which is the test the port choice needs and what Windows does by default.
    const int reuse = 1;
    (void)::setsockopt(socket->get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopback(port);
    if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return last_error("bind");
    if (::listen(socket->get(), backlog) != 0)
        return last_error("listen");
    return socket;
}

Result<FileDescriptor> connect_loopback(std::uint16_t port) {
    auto socket = tcp_socket();
    if (!socket)
        return socket;
    sockaddr_in address = loopback(port);
    if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // An interrupted connect goes on in the background; it is not worth finishing here.
        return last_error("connect");
    }
    return socket;
}

Result<> set_receive_timeout(const FileDescriptor& socket, std::chrono::milliseconds timeout) {
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return last_error("setsockopt");
    return {};
}

} // namespace platform
