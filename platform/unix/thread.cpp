/*
 * Wraps a pthread that runs a given body under a name cut to the kernel's limit, with a chosen
 * stack size. Each Thread owns a heap-allocated State that is handed to the new thread. join, move
 * assignment and destruction all block until the thread ends.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <utility>

namespace platform {

// The thread holds a raw pointer to this State, so it lives on the heap and keeps its address when
// the Thread moves.
struct Thread::State {
    pthread_t handle{};
    std::string name;
    std::function<void()> body;
};

namespace {

// Linux thread names hold 15 bytes and the terminating zero.
constexpr std::size_t thread_name_limit = 15;

void* thread_entry(void* raw) {
    auto* state = static_cast<Thread::State*>(raw);
    // Naming is a convenience for debugging: a failure changes nothing else.
    (void)pthread_setname_np(pthread_self(), state->name.c_str());
    state->body();
    return nullptr;
}

} // namespace

Result<Thread> Thread::start(std::string name, std::size_t stack_size,
                             std::function<void()> body) {
    auto state = std::make_unique<State>();
    // The name is cut by bytes, so it can split a multibyte character.
    if (name.size() > thread_name_limit)
        name.resize(thread_name_limit);
    state->name = std::move(name);
    state->body = std::move(body);

    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0)
        return std::unexpected(Error{rc, "pthread_attr_init"});
    int rc = pthread_attr_setstacksize(&attributes, stack_size);
    const char* call = "pthread_attr_setstacksize";
    if (rc == 0) {
        rc = pthread_create(&state->handle, &attributes, thread_entry, state.get());
        call = "pthread_create";
    }
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        return std::unexpected(Error{rc, call});
    return Thread(std::move(state));
}

Thread::Thread(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Thread::Thread(Thread&& other) noexcept : m_state(std::move(other.m_state)) {}

// Joins the thread it holds first, so assigning can block until that body returns.
Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
    if (!m_state)
        return;
    pthread_join(m_state->handle, nullptr);
    // Resetting the state makes a second join, and the destructor after a join, do nothing.
    m_state.reset();
}

} // namespace platform
