// The program's folder and the per-user folders that the application asks for; the per-user
// ones come from the one rule of user_folders.h.
#include "app_core.h"
#include "user_folders.h"

#include "platform/system.h"

namespace ws {

namespace {

Result<std::string> per_user(const std::optional<std::string>& folder, std::string_view variable) {
    if (folder)
        return *folder;
    return fail(std::string("neither $") + std::string(variable) +
                " nor $HOME names an absolute folder, or the identifier is not a plain folder name");
}

} // namespace

namespace detail {

Result<std::string> program_folder() {
    auto exe = platform::current_exe();
    if (!exe)
        return fail("cannot resolve the program's path: " + exe.error().describe());
    auto parent = platform::parent_path(*exe);
    if (!parent)
        return fail("the program's path has no parent folder");
    return *parent;
}

} // namespace detail

Result<std::string> PathResolver::resource_dir() const { return detail::program_folder(); }

Result<std::string> PathResolver::app_data_dir() const {
    const auto folders = detail::app_folders(m_core->context.settings.identifier, detail::folder_environment());
    return per_user(folders.data, "XDG_DATA_HOME");
}

Result<std::string> PathResolver::app_log_dir() const {
    const auto folders = detail::app_folders(m_core->context.settings.identifier, detail::folder_environment());
    return per_user(folders.logs, "XDG_STATE_HOME");
}

} // namespace ws
