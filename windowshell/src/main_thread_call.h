// Runs work on the main thread: at once when called there, otherwise queued to the loop and
// waited for, so that callers on other threads see the result.
#pragma once

#include "platform/main_thread.h"

#include <future>
#include <memory>
#include <utility>

#include <glib.h>

namespace ws::detail {

template <class Work>
auto call_on_main(Work work) -> decltype(work()) {
    using Answer = decltype(work());
    if (platform::is_main_thread())
        return work();
    struct Task {
        Work work;
        std::promise<Answer> answer;
    };
    auto* task = new Task{std::move(work), {}};
    auto future = task->answer.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Task> owned(static_cast<Task*>(data));
            if constexpr (std::is_void_v<Answer>) {
                owned->work();
                owned->answer.set_value();
            } else {
                owned->answer.set_value(owned->work());
            }
            return G_SOURCE_REMOVE;
        },
        task);
    return future.get();
}

} // namespace ws::detail
