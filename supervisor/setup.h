// The set-up hook: from the shared state to a back end that answered and the main window
// shown, or a reported failed start. Always reports success to the window shell.
#pragma once

#include "windowshell/app.h"

namespace tarnwick {

ws::Result<> setup_app(ws::AppHandle& app);

} // namespace tarnwick
