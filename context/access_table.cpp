/*
 * Builds the main window's access table. resolve expands the core manifest's default set,
 * recursing through named sets, into allowed and denied keys of the form "manifest|command". The
 * page commands are then added as allowed keys as they stand. Each key is mapped to its own copy
 * of the caller rules from main_window_rules. An unknown manifest, an unknown permission or a
 * pattern that will not compile is passed to ws::fatal.
 */
#include "context/access_table.h"

#include <string>
#include <vector>

namespace tarnwick {
namespace {

struct Grant {
    // Keys are gathered in resolution order; push_back keeps repeats.
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};

// Resolves one permission identifier of `manifest_id` into command keys. A qualified member
// ("core:event:default") names another manifest's set; a plain one names a set or an entry of
// the manifest it appears in.
void resolve(const std::map<std::string, ws::PermissionManifest>& manifests,
             const std::string& manifest_id, const std::string& member, Grant& grant) {
    // The last colon splits the identifier. For example, "core:event:default" becomes manifest
    // "core:event" with member "default", and that member, having no colon, is then looked up in
    // "core:event".
    if (const std::size_t colon = member.rfind(':'); colon != std::string::npos) {
        resolve(manifests, member.substr(0, colon), member.substr(colon + 1), grant);
        return;
    }
    const auto manifest = manifests.find(manifest_id);
    if (manifest == manifests.end())
        ws::fatal("access table: unknown permission manifest " + manifest_id);
    const ws::PermissionManifest& m = manifest->second;

    const ws::PermissionSet* set = nullptr;
    // A set name wins over an entry of the same name; "default" always means the default set.
    if (member == "default")
        set = &m.default_set;
    else if (const auto named = m.named_sets.find(member); named != m.named_sets.end())
        set = &named->second;
    if (set) {
        for (const std::string& inner : set->members)
            resolve(manifests, manifest_id, inner, grant);
        return;
    }
    const auto entry = m.entries.find(member);
    if (entry == m.entries.end())
        ws::fatal("access table: unknown permission " + manifest_id + ":" + member);
    for (const std::string& command : entry->second.commands_allowed)
        grant.allowed.push_back(manifest_id + "|" + command);
    for (const std::string& command : entry->second.commands_denied)
        grant.denied.push_back(manifest_id + "|" + command);
}

// The 21 rules every granted key holds: own pages first, then each remote pattern in order.
std::vector<ws::CallerRule> main_window_rules() {
    // This runs once per granted key, so the glob is compiled again for every key.
    auto main_label = ws::Glob::compile(MAIN_WINDOW_LABEL);
    if (!main_label)
        ws::fatal("access table: window label pattern: " + main_label.error().text);

    std::vector<ws::CallerRule> rules;
    rules.reserve(1 + REMOTE_PAGE_PATTERNS.size());
    // The own-pages rule leaves webview labels empty and has no scope.
    rules.push_back(ws::CallerRule{.page_source = ws::OwnPages{},
                                   .window_labels = {*main_label},
                                   .webview_labels = {},
                                   .scope_id = std::nullopt});
    for (const PatternText& text : REMOTE_PAGE_PATTERNS) {
        auto pattern = ws::UrlPattern::compile(text.view());
        if (!pattern)
            ws::fatal("access table: URL pattern " + std::string(text.view()) + ": " +
                      pattern.error().text);
        rules.push_back(ws::CallerRule{.page_source = ws::RemotePages{*std::move(pattern)},
                                       .window_labels = {*main_label},
                                       .webview_labels = {},
                                       .scope_id = std::nullopt});
    }
    return rules;
}

} // namespace

ws::AccessTable build_access_table() {
    ws::AccessTable table;
    // The catalogue must be in place first, since resolve looks manifests up in it.
    table.manifests = ws::builtin_manifests();

    Grant grant;
    resolve(table.manifests, "core", "default", grant);
    // Page commands are taken as written, with no manifest lookup.
    for (std::string_view command : PAGE_COMMANDS)
        grant.allowed.emplace_back(command);

    for (const std::string& key : grant.allowed)
        table.allowed_commands.emplace(key, main_window_rules());
    for (const std::string& key : grant.denied)
        table.denied_commands.emplace(key, main_window_rules());
    table.check_own_commands = false;
    return table;
}

} // namespace tarnwick
