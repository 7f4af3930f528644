// What a window keeps to get back to the back end's page when the page is replaced behind its
// back (a main-frame commit it had no say about) or its web process ends: the last good
// address, the way back to it, and how often a web process that keeps ending is started again.
// Plain bookkeeping without the engine; the WebKit handlers feed it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace ws::detail {

// How to return to the last good page (PageKeeper::last_good).
enum class ReturnWay {
    Back, // it is the entry before the current one: going back restores it when the engine kept
          // it (its state with it) and loads it again otherwise
    Load, // replaced without a history entry (location.replace, a refresh): load it again
};

class PageKeeper {
public:
    // `first` is the address the window was built with: the good page until one commits.
    explicit PageKeeper(std::string first);

    // A main-frame load committed `address`; `good` when the window allowed it.
    void on_committed(std::string_view address, bool good);
    // The engine failed the load it had just committed (a redirect to a scheme it refuses):
    // the committed address was not a good page after all.
    void on_failed_after_commit();
    const std::string& last_good() const { return m_last_good; }

    // `back` is the address of the history entry before the current one, if any.
    ReturnWay way_back(std::optional<std::string_view> back) const;

private:
    std::string m_last_good;
    std::string m_good_before; // the one before the last commit, for on_failed_after_commit
};

// Restarts of a window's web process: at most `limit` within any `window` of time; a web
// process that ends more often is not started again.
class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;
    RestartBudget(unsigned limit, std::chrono::seconds window) : m_limit(limit), m_window(window) {}

    // Answers whether a restart at `now` is within the budget, and counts it when it is.
    bool take(Clock::time_point now);
    unsigned limit() const { return m_limit; }
    std::chrono::seconds window() const { return m_window; }

private:
    unsigned m_limit;
    std::chrono::seconds m_window;
    std::deque<Clock::time_point> m_recent; // restarts within the window, oldest first
};

} // namespace ws::detail
