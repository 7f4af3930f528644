// Ends the back-end process held in Shell.child, if any, and waits for its end.
#pragma once

#include "windowshell/app.h"

namespace tarnwick {

void stop_backend(ws::AppHandle& app);

class Shell;
// The part after the lookup: takes Shell.child, then kills and reaps it without the lock.
void stop_backend_of(Shell& shell);

} // namespace tarnwick
