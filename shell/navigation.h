// The main web view's navigation guard: it stays on the back end's pages; everything else is
// refused, announced to the page and, for web and mail addresses, handed to the browser.
#pragma once

#include "windowshell/app.h"

#include "url/url.h"

#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view BLOCKED_NAVIGATION_EVENT = "tw:blocked-navigation";

struct NavigationVerdict {
    bool allow = false;           // the web view goes on to the address
    bool hand_to_browser = false; // a refused address that the desktop may open
    friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

// `address` is the parser's serialisation. Allowed: `nav_origin` followed by nothing or by
// "/", "?" or "#" — exactly the back end's scheme, host and port (a port that merely begins
// with the same digits, or user information in front of another host, does not pass).
bool is_backend_address(std::string_view address, std::string_view nav_origin);

// Only http, https and mailto go to the desktop's handler: handing it other schemes (file:,
// smb:, custom ones) can start programs.
bool may_hand_to_browser(std::string_view address);

NavigationVerdict decide_navigation(std::string_view address, std::string_view nav_origin);

// Starts "xdg-open" with the address as its one argument, without a shell and without
// waiting, in the environment every child gets: the launch's, so that nothing the program set
// for itself (its web engine's drawing choice) reaches the user's browser, less this
// program's start-up tokens. A failure is ignored.
void open_in_browser(const std::string& address);

// The navigation handler of the main web view.
bool guard_navigation(const ws::AppHandle& app, std::string_view nav_origin,
                      const url::Url& target);

} // namespace tarnwick
