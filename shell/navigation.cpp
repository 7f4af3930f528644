/*
 * Decides each navigation of the main web view from the target's serialised address. Back-end
 * addresses go on. Anything else is refused and announced by event, and it is opened by the
 * desktop only for http, https or mailto.
 */
#include "shell/navigation.h"

#include "common/child_environment.h"
#include "common/json_text.h"

#include "platform/launch.h"
#include "platform/system.h"

#include <array>

namespace tarnwick {

bool is_backend_address(std::string_view address, std::string_view nav_origin) {
    if (!address.starts_with(nav_origin))
        return false;
    std::string_view rest = address.substr(nav_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool may_hand_to_browser(std::string_view address) {
    static constexpr std::array<std::string_view, 3> schemes{"http:", "https:", "mailto:"};
    for (std::string_view scheme : schemes) {
        if (address.starts_with(scheme))
            return true;
    }
    return false;
}

NavigationVerdict decide_navigation(std::string_view address, std::string_view nav_origin) {
    if (is_backend_address(address, nav_origin))
        return {.allow = true, .hand_to_browser = false};
    return {.allow = false, .hand_to_browser = may_hand_to_browser(address)};
}

void open_in_browser(const std::string& address) {
    (void)platform::launch_detached("xdg-open", {address}, child_environment(platform::launch_environment()));
}

bool guard_navigation(const ws::AppHandle& app, std::string_view nav_origin,
                      const url::Url& target) {
    const std::string& address = target.href();
    NavigationVerdict verdict = decide_navigation(address, nav_origin);
    if (verdict.allow)
        return true;
    if (verdict.hand_to_browser)
        open_in_browser(address);
    (void)app.emit(BLOCKED_NAVIGATION_EVENT, json_string(address));
    return false;
}

} // namespace tarnwick
