// Loopback ports for tests: the system picks them (bind to port 0), so test programs that run
// side by side never meet on one.
#pragma once

#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarnwick::test_support {

// The port a socket is bound to.
inline std::uint16_t local_port(const platform::FileDescriptor& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "getsockname: " << std::strerror(errno);
    return ntohs(address.sin_port);
}

// Accepts one connection on a listening socket (the test's own server side); an invalid
// descriptor when that fails.
inline platform::FileDescriptor accept_one(const platform::FileDescriptor& listener) {
    int fd;
    do {
        fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return platform::FileDescriptor(fd);
}

} // namespace tarnwick::test_support
