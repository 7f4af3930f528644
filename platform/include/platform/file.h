// Owned file descriptors and the few operations on them the program needs: append one record,
// read a file, a pipe or a socket in pieces. Every descriptor is opened close-on-exec.
#pragma once

#include "platform/system.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Move-only owner of a descriptor; closes it on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset();

private:
    int m_fd = -1;
};

// Opens for appending, creating the file when missing (never truncating). Never waits for a
// reader: a FIFO that nobody reads fails with ENXIO. The descriptor is non-blocking; write_all
// waits all the same.
Result<FileDescriptor> open_append(const std::string& path);

// Opens an existing file for reading. Never waits for a writer: a FIFO that nobody writes
// reads as empty.
Result<FileDescriptor> open_read(const std::string& path);

// One read of up to buffer.size() bytes; 0 at the end. Interrupted reads are repeated; on a
// non-blocking descriptor with nothing to read, EAGAIN; on a socket with a receive time-out
// that passed, EAGAIN too.
Result<std::size_t> read_some(const FileDescriptor& fd, std::span<char> buffer);

// One send on a socket; the count of bytes taken. Never raises SIGPIPE.
Result<std::size_t> send_some(const FileDescriptor& socket, std::string_view bytes);

// Writes all of `bytes`, going on after a partial write; on a non-blocking descriptor it waits
// for room as a blocking write would.
Result<> write_all(const FileDescriptor& fd, std::string_view bytes);

// Reads the whole file (small files: /proc entries, tests).
Result<std::string> read_file(const std::string& path);

} // namespace platform
