// Which thread is the process's main thread.
#pragma once

namespace platform {

// True on the thread that started the process (its thread id equals the process id).
bool is_main_thread();

} // namespace platform
