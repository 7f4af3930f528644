// Ends the back-end process held in Shell.child, if any, and waits for its end.
#pragma once

#include "windowshell/app.h"

namespace tarnwick {

void stop_backend(ws::AppHandle& app);

} // namespace tarnwick
