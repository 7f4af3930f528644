/*
 * Process-wide Unix helpers: reopening missing standard streams on /dev/null, reading and changing
 * the environment, and keeping a copy of the environment taken at startup. Environment values that
 * are empty or not strict UTF-8 read as unset. The rest covers paths: the executable and working
 * folder, joining and parent paths, and recursive folder creation. It also writes to standard
 * error so that a closed reader cannot end the program with SIGPIPE.
 */
#include "platform/system.h"

#include "last_error.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>
#include <ctime>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Strict UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF): environment values
// that fail it count as unset, as on Windows a value with an unpaired surrogate does.
bool valid_utf8(std::string_view s) {
    // Each lead byte fixes the sequence length and the allowed range of the second byte. E0 80 80
    // is rejected as overlong (E0 needs A0–BF), ED A0 80 as a surrogate (ED allows up to 9F), and
    // F4 90 as above U+10FFFF. C0, C1 and F5 and above never start a sequence, and a sequence cut
    // off at the end fails.
    std::size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<std::uint8_t>(s[i]);
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<std::uint8_t>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
                return false;
        }
        i += len;
    }
    return true;
}

} // namespace

void ensure_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means the descriptor is closed; any other outcome leaves it alone. If opening
        // /dev/null fails, the number stays closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is this one.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

std::string Error::describe() const {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Result<> set_env_var(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0)
        return last_error("setenv");
    return {};
}

Result<> unset_env_var(const std::string& name) {
    if (::unsetenv(name.c_str()) != 0)
        return last_error("unsetenv");
    return {};
}

bool gpu_render_node_present() {
    DIR* folder = ::opendir("/dev/dri");
    if (folder == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0)
            continue;
        const std::string path = std::string("/dev/dri/") + entry->d_name;
        if (::access(path.c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

std::optional<std::string> env_var(std::string_view name) {
    const char* value = ::getenv(std::string(name).c_str());
    // An empty value counts as unset, like an invalid one.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::string text(value);
    if (!valid_utf8(text))
        return std::nullopt;
    return text;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    // environ itself may be null, which gives an empty list.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

const std::vector<std::string>& launch_environment() {
    // Copied on the first call only, so later setenv or unsetenv calls never show here.
    static const std::vector<std::string> entries = environment_entries();
    return entries;
}

namespace {

// Taken while static objects are made: the loader has set up the environment by then, and
// neither the program nor the toolkit has changed it yet.
[[maybe_unused]] const std::vector<std::string>& launch_environment_taken = launch_environment();

} // namespace

Result<std::string> current_exe() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
        return last_error("readlink");
    // readlink adds no terminating zero and fills at most the buffer, so a full buffer may be a
    // truncated path.
    if (static_cast<std::size_t>(n) >= buffer.size())
        return std::unexpected(Error{ENAMETOOLONG, "readlink"});
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

Result<std::string> current_dir() {
    std::string buffer(PATH_MAX, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return last_error("getcwd");
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// join_path("/a", "b") and join_path("/a/", "b") both give "/a/b", while join_path("", "b") gives
// "b". An absolute component is appended as is: ("/a", "/b") gives "/a//b".
std::string join_path(std::string_view base, std::string_view component) {
    std::string out(base);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(component);
    return out;
}

// "/a/b/" gives "/a", "/a" gives "/", "a//b" gives "a", and "a" gives an empty string. "/" and ""
// give nothing.
std::optional<std::string> parent_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "/")
        return std::nullopt;
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    std::string_view parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/')
        parent.remove_suffix(1);
    if (parent.empty())
        return std::string("/");
    return std::string(parent);
}

void write_stderr(std::string_view text) {
    // A pipe whose reader is gone must not end the program with SIGPIPE: the signal is
    // blocked for this thread during the write and, when the write raised it, taken back.
    sigset_t pipe_only, previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // A SIGPIPE already pending before the write belongs to someone else and must not be consumed
    // below.
    bool was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    bool broken_pipe = false;
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            broken_pipe = true;
        if (n <= 0)
            break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    // A zero timeout takes back the SIGPIPE this write raised while it was blocked, before the old
    // mask is restored and could deliver it. Short writes loop; other errors and zero-byte writes
    // end silently.
    if (broken_pipe && !was_pending) {
        const timespec no_wait {};
        while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// stat follows symbolic links, so a link to a folder counts and a dangling link does not.
bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents are made first. "a/b/c" creates "a", then "a/b", then "a/b/c"; for a relative name, the
// empty parent of "a" ends the recursion. The mode is then reduced by the umask.
Result<> create_dir_all(const std::string& path) {
    if (path.empty() || is_directory(path))
        return {};
    if (auto parent = parent_path(path); parent && !parent->empty()) {
        if (auto made = create_dir_all(*parent); !made)
            return made;
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        int code = errno;
        // Another creator may have won the race; only a folder counts as success.
        if (code == EEXIST && is_directory(path))
            return {};
        return std::unexpected(Error{code, "mkdir"});
    }
    return {};
}

} // namespace platform
