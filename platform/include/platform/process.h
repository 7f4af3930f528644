// Child processes. A Child holds a pidfd, so that the exit test and the termination can
// never reach a reused process id.
#pragma once

#include "platform/file.h"
#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How a process ended: an exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started child process: move-only; discarding it closes its handles and does not stop it.
class Child {
public:
    Child() = default;
    Child(int pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    int pid() const { return m_pid; }

    // Without waiting: nothing while the process runs, its status once it has ended.
    Result<std::optional<ExitStatus>> try_wait();
    // Forced end (SIGKILL).
    Result<> kill();
    // Waits without a time limit and reaps the process.
    Result<ExitStatus> wait();

private:
    Result<std::optional<ExitStatus>> reap(int flags);
    void close_handles();

    int m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
    ExitStatus m_status;
};

// What to start: the program is executed as named (no search; a relative path with a folder
// part is taken from the caller's current folder), with argv[0] = program and then `args`.
struct SpawnRequest {
    std::string program;
    std::vector<std::string> args;
    std::string working_dir;              // empty: the caller's own
    std::vector<std::string> environment; // complete "NAME=VALUE" block
};

// A started child with the reading ends of its standard output and standard error pipes;
// its standard input is /dev/null. Only these two descriptors reach the program: every other
// descriptor of ours is close-on-exec.
struct PipedChild {
    Child child;
    FileDescriptor stdout_read;
    FileDescriptor stderr_read;
};

Result<PipedChild> spawn_piped(const SpawnRequest& request);

// Our own process id.
int current_pid();

// "SIGKILL" for 9, nothing for a number without a name.
std::optional<std::string> signal_name(int signal);

} // namespace platform
