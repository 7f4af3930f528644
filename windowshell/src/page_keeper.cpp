/*
 * Keeps the last allowed address and the one before it, so a commit that then fails can be undone,
 * and caps restarts within a sliding span of time.
 */
#include "page_keeper.h"

#include <utility>

namespace ws::detail {

PageKeeper::PageKeeper(std::string first) : m_last_good(std::move(first)), m_good_before(m_last_good) {}

void PageKeeper::on_committed(std::string_view address, bool good) {
    if (!good)
        return;
    // Good A then good B leaves B as last and A as before; a failure after commit then restores A.
    m_good_before = std::exchange(m_last_good, std::string(address));
}

void PageKeeper::on_failed_after_commit() { m_last_good = m_good_before; }

ReturnWay PageKeeper::way_back(std::optional<std::string_view> back) const {
    return back && *back == m_last_good ? ReturnWay::Back : ReturnWay::Load;
}

bool RestartBudget::take(Clock::time_point now) {
    // Restarts at least a window old stop counting.
    while (!m_recent.empty() && now - m_recent.front() >= m_window)
        m_recent.pop_front();
    if (m_recent.size() >= m_limit)
        return false;
    m_recent.push_back(now);
    return true;
}

} // namespace ws::detail
