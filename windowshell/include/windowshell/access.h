// The access table: which commands a window may call, from which pages. The check runs for
// every command call after the per-run call key and before any handler.
#pragma once

#include "windowshell/error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace url {
class Url;
}

namespace ws {

// Prefix of the command keys of the window shell's own commands: "core:window|minimize".
inline constexpr std::string_view builtin_command_prefix = "core:";

struct PermissionSet {
    std::string set_id;
    std::string set_description;
    std::vector<std::string> members;
};

struct PermissionEntry {
    std::string permission_id;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionManifest {
    PermissionSet default_set;
    std::map<std::string, PermissionEntry> entries;
    std::map<std::string, PermissionSet> named_sets;
};

// A label pattern: '*' matches any run of characters, '?' one character; the rest literal.
class Glob {
public:
    static Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// A URL pattern in the constructor-string syntax of the URL Pattern standard, limited to
// literal parts and '*' wildcards. An absent, empty or "/" path and an absent or empty
// query or fragment become full wildcards.
class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view text);
    bool matches(const url::Url& address) const;
    const std::string& text() const { return m_text; }

    // One component: literal pieces with a '*' wildcard between each two. {"x"} is the
    // literal "x", {"", ""} matches anything.
    struct Component {
        std::vector<std::string> pieces{"", ""};
        bool matches(std::string_view value) const;
    };

private:
    std::string m_text;
    Component m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
};

struct OwnPages {};
struct RemotePages {
    UrlPattern pattern;
};
using PageSource = std::variant<OwnPages, RemotePages>;

struct CallerRule {
    PageSource page_source;
    std::vector<Glob> window_labels;
    std::vector<Glob> webview_labels;
    std::optional<std::uint64_t> scope_id;
};

struct AccessTable {
    std::map<std::string, PermissionManifest> manifests;
    std::map<std::string, std::vector<CallerRule>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<CallerRule>, std::less<>> denied_commands;
    std::map<std::uint64_t, nlohmann::json> command_scopes;
    std::map<std::string, nlohmann::json> global_scopes;
    bool check_own_commands = false;
};

// One call as the access check sees it.
struct AccessRequest {
    std::string_view key;           // "core:event|listen" or a program command such as "tw_window"
    std::string_view window_label;
    std::string_view webview_label;
    const url::Url* page;           // the calling page's current address; null when unknown
    bool own_page = false;          // served by the window shell itself
};

// Admitted (with the rules that matched), or refused with the shell's text naming the command.
Result<std::vector<const CallerRule*>> check_access(const AccessTable& table,
                                                    const AccessRequest& request);

// The window shell's description of its built-in commands: "core" plus one manifest per group.
std::map<std::string, PermissionManifest> builtin_manifests();

} // namespace ws
