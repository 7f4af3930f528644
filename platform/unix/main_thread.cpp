/*
 * The main thread is the one whose thread id equals the process id.
 */
#include "platform/main_thread.h"

#include <unistd.h>

namespace platform {

bool is_main_thread() { return ::gettid() == ::getpid(); }

} // namespace platform
