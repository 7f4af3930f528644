#include "shell/second_instance.h"

#include "shell/main_window.h"

#include "windowshell/window.h"

namespace tarnwick {

void on_second_instance(ws::AppHandle& app, std::vector<std::string> args, std::string cwd) {
    (void)args;
    (void)cwd;
    // No main window yet (still starting) or any more: nothing to bring forward.
    auto window = app.get_webview_window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    // Each step is tried whatever the one before did.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

} // namespace tarnwick
