// A joinable thread with an explicit stack size and a name, for work that needs more stack
// than the system default gives.
#pragma once

#include "platform/system.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Thread {
public:
    // Starts `body` on a new thread with a stack of exactly `stack_size` bytes (rounded up to
    // the page size by the system). The name is what debuggers and /proc show; Linux keeps
    // its first 15 bytes.
    static Result<Thread> start(std::string name, std::size_t stack_size,
                                std::function<void()> body);

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread that was never joined is joined here, so its body never outlives its owner.
    ~Thread();

    // Waits until the body has returned.
    void join();
    bool joinable() const { return m_state != nullptr; }

    // What the new thread runs; public only for the thread's entry function.
    struct State;

private:
    explicit Thread(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace platform
