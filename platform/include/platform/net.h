// TCP on the IPv4 loopback address 127.0.0.1: the port test and the readiness probe.
// Sockets are close-on-exec.
#pragma once

#include "platform/file.h"

#include <chrono>
#include <cstdint>

namespace platform {

// A socket bound to 127.0.0.1:port and listening with the given backlog.
Result<FileDescriptor> listen_loopback(std::uint16_t port, int backlog);

// A socket connected to 127.0.0.1:port (blocking, no time-out of its own).
Result<FileDescriptor> connect_loopback(std::uint16_t port);

// A read (read_some) with nothing to read fails with EAGAIN after `timeout`.
Result<> set_receive_timeout(const FileDescriptor& socket, std::chrono::milliseconds timeout);

} // namespace platform
