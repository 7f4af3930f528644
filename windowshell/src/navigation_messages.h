// The messages between a window and the navigation guard's extension in its web process; both
// sides are built from this one list.
#pragma once

namespace ws::detail {

// Window to web process: the main frame may send its request for this address (a string).
inline constexpr const char* navigation_approve_message = "tw-navigation-approve";
// Web process to window: a main-frame navigation to this address (a string) was stopped before
// its request left.
inline constexpr const char* navigation_stopped_message = "tw-navigation-stopped";

} // namespace ws::detail
