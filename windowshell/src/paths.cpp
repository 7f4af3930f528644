// Per-user folders after the XDG base-directory conventions, keyed by the identifier.
#include "app_core.h"

#include "platform/system.h"

namespace ws {

namespace {

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// $<xdg_variable> when set and absolute, else $HOME/<home_fallback>; an error when neither
// gives an absolute folder.
Result<std::string> xdg_home(const char* xdg_variable, std::string_view home_fallback) {
    if (auto value = platform::env_var(xdg_variable); value && is_absolute(*value))
        return *value;
    if (auto home = platform::env_var("HOME"); home && is_absolute(*home))
        return platform::join_path(*home, home_fallback);
    return fail(std::string("neither $") + xdg_variable + " nor $HOME names an absolute folder");
}

} // namespace

Result<std::string> PathResolver::resource_dir() const {
    auto exe = platform::current_exe();
    if (!exe)
        return fail("cannot resolve the program's path: " + exe.error().describe());
    auto parent = platform::parent_path(*exe);
    if (!parent)
        return fail("the program's path has no parent folder");
    return *parent;
}

Result<std::string> PathResolver::app_data_dir() const {
    auto base = xdg_home("XDG_DATA_HOME", ".local/share");
    if (!base)
        return base;
    return platform::join_path(*base, m_core->context.settings.identifier);
}

Result<std::string> PathResolver::app_log_dir() const {
    auto base = xdg_home("XDG_STATE_HOME", ".local/state");
    if (!base)
        return base;
    return platform::join_path(platform::join_path(*base, m_core->context.settings.identifier),
                               "logs");
}

} // namespace ws
