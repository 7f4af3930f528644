#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string Error::describe() const {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string join_path(std::string_view base, std::string_view component) {
    std::string out(base);
    out.push_back('/');
    out.append(component);
    return out;
}

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
