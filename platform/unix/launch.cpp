#include "platform/launch.h"

#include "last_error.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The executable that execvp would run, found before the fork: between fork and exec only
// async-signal-safe calls may run, and execvp's own search allocates.
Result<std::string> find_program(const std::string& program) {
    if (program.empty())
        return std::unexpected(Error{ENOENT, "execve"});
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    int first_error = ENOENT;
    while (true) {
        std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry means the current folder, as the shell's search has it.
        std::string candidate = join_path(folder.empty() ? "." : folder, program);
        if (::access(candidate.c_str(), X_OK) == 0) {
            if (!is_directory(candidate))
                return candidate;
        } else if (errno == EACCES) {
            first_error = EACCES;
        }
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return std::unexpected(Error{first_error, "execve"});
}

// What a child reports through the pipe: which step failed, and its errno.
struct ChildFailure {
    int step; // 0: fork of the program's process, 1: exec
    int error;
};

// Reports the failure to the parent, then ends; async-signal-safe only.
[[noreturn]] void report_and_exit(int pipe_fd, int step, int error) {
    ChildFailure failure{step, error};
    ssize_t ignored = ::write(pipe_fd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

} // namespace

Result<> launch_detached(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    auto found = find_program(program);
    if (!found)
        return std::unexpected(found.error());

    // Everything the children need is made before the fork.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* executable = found->c_str();

    // Carries the errno of a failed fork or exec; closed by a successful exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return last_error("pipe2");

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        Error error{errno, "fork"};
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(error);
    }
    if (intermediate == 0) {
        ::close(report[0]);
        pid_t grandchild = ::fork();
        if (grandchild < 0)
            report_and_exit(report[1], 0, errno);
        if (grandchild > 0)
            ::_exit(0); // the grandchild goes to init, which reaps it
        ::setsid();
        // Start the program with a clean signal state: nothing blocked, the dispositions
        // that this process ignores back to their defaults.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        // Descriptors that someone opened without close-on-exec stay ours.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(executable, argv.data(), envp.data());
        report_and_exit(report[1], 1, errno);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The read ends at the exec (the pipe closes) or with the child's report.
    ChildFailure failure{};
    ssize_t n;
    do {
        n = ::read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failure))
        return std::unexpected(Error{failure.error, failure.step == 0 ? "fork" : "execve"});
    return {};
}

} // namespace platform
