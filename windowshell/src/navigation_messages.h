// The messages between a window and the navigation guard's extension in its web process; both
// sides are built from this one list.
#pragma once

namespace ws::detail {

// Window to web process: the main frame may send its request for this address (a string).
inline constexpr const char* navigation_approve_message = "tw-navigation-approve";
// Web process to window: a main-frame navigation to this address (a string) was stopped before
// its request left.
inline constexpr const char* navigation_stopped_message = "tw-navigation-stopped";
// Web process to window, once for each page the module guards, before the page loads
// anything: the module's build token (a string). Until the window has heard it from its
// current web process, it refuses foreign targets itself.
inline constexpr const char* navigation_ready_message = "tw-navigation-ready";

// The module's exported build token (a NUL-terminated string), checked before a window is built.
inline constexpr const char* navigation_token_symbol = "tarnwick_navigation_guard_token";

} // namespace ws::detail
