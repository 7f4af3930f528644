#include "supervisor/stop.h"

#include "common/shell_state.h"

namespace tarnwick {

void stop_backend(ws::AppHandle& app) {
    Shell* shell = app.try_state<Shell>();
    if (shell == nullptr)
        return; // the set-up hook never ran: nothing was started
    stop_backend_of(*shell);
}

void stop_backend_of(Shell& shell) {
    // The lock is held only for the take; the kill and the wait run without it.
    std::optional<platform::Child> child = shell.take_child();
    if (!child)
        return;
    (void)child->kill();
    (void)child->wait();
}

} // namespace tarnwick
