#include "platform/end_request.h"

#include "last_error.h"

#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int caught_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, which may run on any thread: lock-free atomics only.
std::atomic<int> first_caught{0};
std::atomic<int> readable_when_caught{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_end_signal(int signal) {
    const int saved_errno = errno;
    int none = 0;
    first_caught.compare_exchange_strong(none, signal);
    const int fd = readable_when_caught.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one); // a full counter is readable all the same
    }
    errno = saved_errno;
}

Result<int> install() {
    // An eventfd, never read: it stays readable from the first signal on.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return last_error("eventfd");
    readable_when_caught.store(fd);
    for (int signal : caught_signals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0)
            return last_error("sigaction");
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        sigfillset(&action.sa_mask);
        // Other threads' blocking calls go on rather than fail with EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(signal, &action, nullptr) != 0)
            return last_error("sigaction");
    }
    return fd;
}

} // namespace

Result<int> catch_end_requests() {
    static const Result<int> installed = install();
    return installed;
}

std::optional<int> end_request() {
    const int signal = first_caught.load();
    if (signal == 0)
        return std::nullopt;
    return signal;
}

bool sleep_unless_end_requested(std::chrono::milliseconds duration) {
    const int fd = readable_when_caught.load();
    if (fd < 0) {
        sleep_for(duration);
        return true;
    }
    const auto deadline = monotonic_now() + duration;
    for (;;) {
        if (end_request())
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - monotonic_now());
        if (left.count() <= 0)
            return true;
        pollfd entry{fd, POLLIN, 0};
        // Readable, interrupted or an error: the loop's own test decides.
        (void)::poll(&entry, 1, static_cast<int>(left.count()));
    }
}

void end_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace platform
