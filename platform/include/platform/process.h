// Child processes. A Child holds a pidfd, so that the exit test and the termination can
// never reach a reused process id.
#pragma once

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
    int m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
};

} // namespace platform
