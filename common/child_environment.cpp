/*
 * Builds a child process's environment in one pass over the launch entries: start-up tokens and
 * any name that an addition overrides are dropped, the rest are kept in order, and then every
 * addition is appended as "NAME=VALUE". For example, ["PATH=/bin", "Lang=C",
 * "DESKTOP_STARTUP_ID=x"] with {{"LANG", "en"}} gives ["PATH=/bin", "LANG=en"].
 */
#include "common/child_environment.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnwick {

namespace {

// Compared byte for byte, so a differently cased spelling of these names is kept.
constexpr std::array<std::string_view, 2> START_UP_TOKENS{"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Only ASCII A to Z are folded; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& launch_environment,
                                           const EnvironmentAdditions& additions) {
    std::vector<std::string> environment;
    environment.reserve(launch_environment.size() + additions.size());
    for (const std::string& entry : launch_environment) {
        const std::size_t equals = entry.find('=');
        // With no "=", substr(0, npos) makes the whole entry the name.
        const std::string_view name = std::string_view(entry).substr(0, equals);
        // An entry without "=" names no variable; it is passed on as it came.
        const bool start_up_token = equals != std::string::npos && std::ranges::find(START_UP_TOKENS, name) !=
                                                                       START_UP_TOKENS.end();
        // Every addition is checked against every entry.
        const bool replaced = std::ranges::any_of(
            additions, [&](const auto& addition) { return equal_ignoring_case(name, addition.first); });
        if (!start_up_token && !replaced)
            environment.push_back(entry);
    }
    // Additions keep their own order and spelling, after all kept entries.
    for (const auto& [name, value] : additions)
        environment.push_back(name + "=" + value);
    return environment;
}

} // namespace tarnwick
