// subreaper COMMAND [ARG...]: runs the command and, once it has ended, ends every process it
// left behind. CTest runs each end-to-end test file under it.
//
// As a child subreaper this process inherits whatever is orphaned below it (a back end whose
// program was killed), so all of it stays in its process tree: CTest's time-out, which kills
// a test's tree, reaches it too. Processes still running a moment after the command ended are
// named on standard error, killed, and make the exit code 1.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

pid_t command_pid = 0;

void forward(int signal_number) {
    if (command_pid > 0)
        kill(command_pid, signal_number);
}

// The processes whose parent is this one, from /proc/<pid>/stat.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat_file("/proc/" + name + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                               std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == self && state != 'Z')
            children.push_back(std::stoi(name));
    }
    closedir(proc);
    return children;
}

std::string command_line(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

// Reaps whatever has ended without waiting.
void reap_ended() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: subreaper COMMAND [ARG...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("subreaper: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    command_pid = fork();
    if (command_pid < 0) {
        std::perror("subreaper: fork");
        return 2;
    }
    if (command_pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("subreaper: exec");
        _exit(127);
    }
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal_number, forward);

    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended == command_pid)
            break;
        if (ended < 0 && errno != EINTR)
            return 2;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    // What ends by itself within a moment (a back end that saw its parent go) is no fault.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<pid_t> left;
    do {
        reap_ended();
        left = own_children();
        if (left.empty())
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);

    for (pid_t pid : left)
        std::fprintf(stderr, "subreaper: left running after the command ended: pid %d: %s\n", pid,
                     command_line(pid).c_str());
    // Killing one hands its children to us; go on until nothing is left.
    while (!left.empty()) {
        for (pid_t pid : left)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reap_ended();
        left = own_children();
    }
    return code == 0 ? 1 : code;
}
