#include "platform/process.h"

#include "last_error.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_reaped(std::exchange(other.m_reaped, false)), m_status(other.m_status) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        close_handles();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_reaped = std::exchange(other.m_reaped, false);
        m_status = other.m_status;
    }
    return *this;
}

Child::~Child() { close_handles(); }

void Child::close_handles() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

namespace {

ExitStatus status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED)
        return ExitStatus{.code = info.si_status, .signal = std::nullopt};
    return ExitStatus{.code = std::nullopt, .signal = info.si_status};
}

} // namespace

// waitid on the pidfd, retried on EINTR; nothing while the process runs (with WNOHANG).
Result<std::optional<ExitStatus>> Child::reap(int flags) {
    if (m_reaped)
        return m_status;
    if (m_pidfd < 0)
        return std::unexpected(Error{EBADF, "waitid"});
    siginfo_t info {};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | flags);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return last_error("waitid");
    if (info.si_pid == 0)
        return std::optional<ExitStatus>();
    m_reaped = true;
    m_status = status_of(info);
    return m_status;
}

Result<std::optional<ExitStatus>> Child::try_wait() { return reap(WNOHANG); }

Result<> Child::kill() {
    if (m_reaped)
        return std::unexpected(Error{ESRCH, "pidfd_send_signal"});
    if (m_pidfd < 0)
        return std::unexpected(Error{EBADF, "pidfd_send_signal"});
    if (::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0u) != 0)
        return last_error("pidfd_send_signal");
    return {};
}

Result<ExitStatus> Child::wait() {
    auto status = reap(0);
    if (!status)
        return std::unexpected(status.error());
    return **status; // without WNOHANG waitid answers only once the process has ended
}

namespace {

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return last_error("pipe2");
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// posix_spawn's C objects, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

Result<PipedChild> spawn_piped(const SpawnRequest& request) {
    auto out = make_pipe();
    if (!out)
        return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err)
        return std::unexpected(err.error());

    // The child changes its folder before exec: a relative program path is meant from ours.
    std::string program = request.program;
    if (!program.empty() && program.front() != '/' && !request.working_dir.empty()) {
        auto cwd = current_dir();
        if (!cwd)
            return std::unexpected(cwd.error());
        program = join_path(*cwd, program);
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 leaves the new descriptors without close-on-exec; the pipes' own ends keep it.
    posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), STDERR_FILENO);
    // Nothing beyond the three standard streams reaches the back end, not even a descriptor
    // that our own parent left open without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!request.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());

    // The child starts with no blocked signal and SIGPIPE at its default, whatever ours are.
    sigset_t empty_set, defaults;
    sigemptyset(&empty_set);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &empty_set);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : request.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : request.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                           envp.data());
    if (rc != 0)
        return std::unexpected(Error{rc, "posix_spawn"});

    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
    if (pidfd < 0) {
        // Without a pidfd the child could not be stopped safely later: end it now.
        Error error{errno, "pidfd_open"};
        ::kill(pid, SIGKILL);
        siginfo_t info {};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        return std::unexpected(error);
    }
    // Our copies of the writing ends close here, so the pumps see the end of the streams
    // once the child and its own children have closed theirs.
    return PipedChild{Child(pid, pidfd), std::move(out->read), std::move(err->read)};
}

int current_pid() { return static_cast<int>(::getpid()); }

std::optional<std::string> signal_name(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    if (abbreviation == nullptr)
        return std::nullopt;
    return std::string("SIG") + abbreviation;
}

} // namespace platform
