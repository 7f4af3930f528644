// The window shell's description of its built-in commands. Only commands that exist are
// listed; each has an allowing and a denying entry, and the default sets hold what a page may
// safely call without asking: queries, events and the drag-region maximise toggle.
#include "windowshell/access.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace ws {
namespace {

std::string permission_name(std::string_view command) {
    std::string name(command);
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

PermissionManifest group_manifest(std::initializer_list<std::string_view> granted,
                                  std::initializer_list<std::string_view> withheld) {
    PermissionManifest manifest;
    manifest.default_set.set_id = "default";
    auto add = [&](std::string_view command, bool in_default) {
        const std::string name = permission_name(command);
        const std::string allow = "allow-" + name;
        const std::string deny = "deny-" + name;
        manifest.entries[allow] = PermissionEntry{.permission_id = allow,
                                                  .commands_allowed = {std::string(command)},
                                                  .commands_denied = {}};
        manifest.entries[deny] = PermissionEntry{.permission_id = deny,
                                                 .commands_allowed = {},
                                                 .commands_denied = {std::string(command)}};
        if (in_default)
            manifest.default_set.members.push_back(allow);
    };
    for (std::string_view command : granted)
        add(command, true);
    for (std::string_view command : withheld)
        add(command, false);
    return manifest;
}

} // namespace

std::map<std::string, PermissionManifest> builtin_manifests() {
    std::map<std::string, PermissionManifest> manifests;

    PermissionManifest core;
    core.default_set.set_id = "default";
    core.default_set.members = {"core:event:default", "core:window:default", "core:app:default"};
    manifests.emplace("core", std::move(core));

    manifests.emplace("core:event", group_manifest({"listen", "unlisten", "emit", "emit_to"}, {}));
    manifests.emplace("core:app",
                      group_manifest({"name", "version", "identifier", "shell_version"}, {}));
    manifests.emplace(
        "core:window",
        group_manifest({"scale_factor", "inner_position", "outer_position", "inner_size",
                        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
                        "is_decorated", "is_resizable", "is_visible", "title",
                        "internal_toggle_maximize"},
                       {"minimize", "maximize", "unmaximize", "unminimize", "toggle_maximize",
                        "start_dragging", "close", "show", "hide", "set_focus", "set_title"}));
    return manifests;
}

} // namespace ws
