// The caller guard of the page commands: only pages under the back end's base address may
// move, close, colour or query the main window and take the dropped paths.
#pragma once

#include "windowshell/error.h"
#include "windowshell/window.h"

#include "url/url.h"

#include <expected>
#include <string>
#include <string_view>

namespace tarnwick {

class Shell;

inline constexpr std::string_view ADDRESS_UNREADABLE_TEXT = "无法读取当前页面地址";

// Admitted, or the refusal text that the command sends as its rejection.
using CallVerdict = std::expected<void, std::string>;

// The decision alone: `origin` is the copy of Shell.origin (empty until the back end
// answered), `page` the calling web view's current address or the error of asking for it.
CallVerdict decide_window_call(std::string_view origin, const ws::Result<url::Url>& page);

// Copies Shell.origin under its lock, then asks the calling web view for its address with no
// lock held.
CallVerdict check_window_call(const ws::Window& window, const Shell& shell);

} // namespace tarnwick
