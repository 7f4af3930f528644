// TCP on the IPv4 loopback address 127.0.0.1: the port test and the readiness probe.
// Sockets are close-on-exec and carry no address-reuse option.
#pragma once

#include "platform/file.h"

#include <chrono>
#include <cstdint>

namespace platform {

// A socket bound to 127.0.0.1:port and listening with the given backlog.
Result<FileDescriptor> listen_loopback(std::uint16_t port, int backlog);

// A socket connected to 127.0.0.1:port (blocking, no time-out of its own).
Result<FileDescriptor> connect_loopback(std::uint16_t port);

// A receive with nothing to read fails after `timeout`.
Result<> set_receive_timeout(const FileDescriptor& socket, std::chrono::milliseconds timeout);

// One send; the count of bytes taken. Never raises SIGPIPE.
Result<std::size_t> send_some(const FileDescriptor& socket, std::string_view bytes);

// One receive of up to buffer.size() bytes; 0 at the end of the stream.
Result<std::size_t> receive_some(const FileDescriptor& socket, std::span<char> buffer);

// Accepts one connection on a listening socket (tests).
Result<FileDescriptor> accept_connection(const FileDescriptor& listener);

} // namespace platform
