// What a web view's navigation guard does with each thing the engine reports, without the
// engine: which targets are put to the navigation handler, which are already decided, and
// which reports need nothing. The WebKit handlers translate signals into these calls and the
// answers back into policy decisions and messages.
//
// Where the guard stands: in the web process, the guard's module stops a navigation that the
// top page starts to anything but a web address of its own origin before the engine starts
// it, and a main-frame request for an address that was not allowed ahead before it leaves,
// and reports each stop. The view's own policy decisions cannot tell the main frame from
// frames, so only targets of the shown page's own origin (and the first page, while no frame
// exists) and addresses the engine cannot load are put to the handler there, whichever frame
// goes there.
// That holds only once the module in the view's current web process has reported; until then
// every other origin is asked there too. A main-frame commit that none of this saw first (the
// engine's own redirects, a frame of another origin sending the top window away) is judged
// when it commits.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace ws::detail {

enum class NavigationStep {
    Proceed, // already allowed: let it go on (and tell the web process so)
    Ask,     // put it to the handler; report the answer with record_verdict
    Refuse,  // already refused: keep the page, say nothing more
    Ignore,  // not the guard's business: let the engine do as it does
};

// Whether the engine itself loads documents of this scheme (without its colon); others, such
// as mailto:, it can only fail to load, after the page's own requests were stopped for it.
bool engine_loads_scheme(std::string_view scheme);

class NavigationState {
public:
    // A policy decision of the view, for the main frame or a frame; `ask_here` when the target
    // may be put to the handler at once: it has the origin of the page that is shown (or no
    // page is shown yet).
    NavigationStep on_policy(std::string_view target, bool ask_here) const;
    // The web process stopped a main-frame navigation that was not allowed ahead. After an
    // allowing verdict the caller loads the target again, which then goes through.
    NavigationStep on_main_frame_stopped(std::string_view target) const;
    // A request for a new window (target=_blank, window.open); an allowed one loads in this
    // view. Each is asked: the engine reports one request once (a link's policy decision,
    // which is ignored so that no window is made, or window.open's create), and a second
    // click is a new request.
    NavigationStep on_new_window(std::string_view target) const;
    // A main-frame load failed: answers Refuse when the page is to stay without an error page.
    NavigationStep on_load_failed(std::string_view target, bool cancelled) const;

    // A main-frame load committed an address that the engine gave the window no say about
    // first (a redirect it refuses, a frame of another origin sending the top window away):
    // Proceed when the address was allowed or keeps to the origin of the page shown before,
    // Refuse when it was refused already (not to be announced again), else Ask.
    NavigationStep on_commit(std::string_view address, bool same_origin_as_shown) const;

    // The guard's module reported from the view's web process (with the right build token);
    // until then, and again once that process has ended, targets of other origins are put to
    // the handler at the policy decision, frames' too: the window cannot tell them apart
    // there, and refusing a frame is better than letting a main frame through unguarded.
    void on_module_ready();
    void on_web_process_ended();
    bool module_ready() const { return m_module_ready; }

    void record_verdict(std::string_view target, bool allowed);
    // A main-frame load of `address` started: allowed targets that no load used (a frame's
    // navigation, a page restored from history, a redirect's source) are dropped, so that
    // they never let a later load through unasked; an earlier refusal no longer keeps its
    // address from being asked (and announced) again.
    void on_load_started(std::string_view address);
    // A main-frame load committed `address`, which is then spent as allowed.
    void on_committed(std::string_view address);

private:
    std::set<std::string, std::less<>> m_allowed; // allowed and not yet shown
    std::string m_last_refused;                   // its failed load is not asked again
    bool m_module_ready = false;
};

} // namespace ws::detail
