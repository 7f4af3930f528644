#include "navigation_state.h"

#include <algorithm>
#include <array>

namespace ws::detail {

bool engine_loads_scheme(std::string_view scheme) {
    static constexpr std::array<std::string_view, 7> loaded{"http", "https", "about", "data",
                                                            "file", "blob", "javascript"};
    return std::ranges::find(loaded, scheme) != loaded.end();
}

NavigationStep NavigationState::on_policy(std::string_view target, bool ask_here) const {
    if (m_allowed.contains(target))
        return NavigationStep::Proceed;
    // Another origin is asked only when the web process reports the main frame going there:
    // asked here, a frame's navigation would be taken for the main frame's. Without the
    // module's word nothing would stop the main frame, so then it is asked here after all.
    return ask_here || !m_module_ready ? NavigationStep::Ask : NavigationStep::Ignore;
}

NavigationStep NavigationState::on_main_frame_stopped(std::string_view target) const {
    return m_allowed.contains(target) ? NavigationStep::Proceed : NavigationStep::Ask;
}

NavigationStep NavigationState::on_new_window(std::string_view target) const {
    if (target.empty() || target == "about:blank")
        return NavigationStep::Ignore;
    return m_allowed.contains(target) ? NavigationStep::Proceed : NavigationStep::Ask;
}

NavigationStep NavigationState::on_load_failed(std::string_view target, bool cancelled) const {
    if (cancelled || (!target.empty() && target == m_last_refused))
        return NavigationStep::Refuse; // stopped by the guard (or by a newer load): nothing to show
    if (target.empty() || m_allowed.contains(target))
        return NavigationStep::Ignore; // an allowed address that failed shows the engine's error page
    // A load the engine gave up before any request (an address it cannot show): still asked.
    return NavigationStep::Ask;
}

NavigationStep NavigationState::on_commit(std::string_view address, bool same_origin_as_shown) const {
    if (m_allowed.contains(address) || same_origin_as_shown)
        return NavigationStep::Proceed;
    return address == m_last_refused ? NavigationStep::Refuse : NavigationStep::Ask;
}

void NavigationState::on_module_ready() { m_module_ready = true; }

void NavigationState::on_web_process_ended() { m_module_ready = false; }

void NavigationState::record_verdict(std::string_view target, bool allowed) {
    if (allowed)
        m_allowed.emplace(target);
    else
        m_last_refused = target;
}

void NavigationState::on_load_started(std::string_view address) {
    std::erase_if(m_allowed, [&](const std::string& allowed) { return allowed != address; });
    // What comes after a refusal (its failed load, the engine's commit of it) comes before any
    // other load starts; a later load of the same address is a navigation of its own.
    m_last_refused.clear();
}

void NavigationState::on_committed(std::string_view address) {
    if (auto found = m_allowed.find(address); found != m_allowed.end())
        m_allowed.erase(found);
}

} // namespace ws::detail
