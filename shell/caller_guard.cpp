#include "shell/caller_guard.h"

#include "common/shell_state.h"

namespace tarnwick {

CallVerdict decide_window_call(std::string_view origin, const ws::Result<url::Url>& page) {
    if (!page)
        return std::unexpected(std::string(ADDRESS_UNREADABLE_TEXT));
    if (origin.empty())
        return {};
    // A byte prefix of the serialised address: the origin ends with "/", so only the back
    // end's scheme, host and port pass, whatever follows them.
    const std::string& address = page->href();
    if (address.starts_with(origin))
        return {};
    return std::unexpected("拒绝来自 " + address + " 的窗口调用");
}

CallVerdict check_window_call(const ws::Window& window, const Shell& shell) {
    std::string origin = shell.origin();
    return decide_window_call(origin, window.url());
}

} // namespace tarnwick
