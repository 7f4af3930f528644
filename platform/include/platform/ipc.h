// What a single running copy needs from the system: a lock that lives exactly as long as the
// process that holds it (flock), a local stream socket for hand-overs, and a way out.
#pragma once

#include "platform/system.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An open file descriptor, closed with the value.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : m_fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Holding the descriptor holds the lock; the system drops it when the process ends, however
// it ends, so a killed process never leaves a stale lock.
struct LockOutcome {
    OwnedFd fd;       // valid when the lock is ours
    bool held_elsewhere = false;
};
Result<LockOutcome> try_lock_file(const std::string& path);

// A private folder of the current user (created with mode 0700 when missing); an existing
// one must be a real folder owned by the user and closed to everyone else.
Result<> ensure_private_dir(const std::string& path);

// The current user's id, for names of per-user files.
unsigned current_uid();

// Unix stream sockets. `listen_unix` replaces a leftover socket file of that name.
Result<OwnedFd> listen_unix(const std::string& path);
Result<OwnedFd> connect_unix(const std::string& path);
// Accepts one waiting connection (non-blocking listener; nothing waiting is EAGAIN).
Result<OwnedFd> accept_unix(int listener);
Result<> set_nonblocking(int fd);

// Writes everything, then closes the sending direction.
Result<> send_all_and_shutdown(int fd, std::string_view bytes);
// Reads once what is there (non-blocking descriptors); an empty text means the peer closed.
Result<std::string> read_some(int fd);
// Waits at most `timeout` for one byte; false when none came in time or the peer closed.
bool wait_for_byte(int fd, std::chrono::milliseconds timeout);
Result<> write_byte(int fd, char byte);

// The process's own arguments, as the command line gave them (/proc/self/cmdline).
std::vector<std::string> own_arguments();
// The current working folder.
Result<std::string> current_dir();

// Ends the process at once with the code, running no exit handlers.
[[noreturn]] void exit_process_now(int code);

} // namespace platform
