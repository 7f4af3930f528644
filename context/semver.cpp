/*
 * Checks version text against the Semantic Versioning grammar and splits it into three numbers
 * plus pre-release and build strings. parse_semver cuts off the build part at the first '+', then
 * the pre-release at the first '-' of what remains, and reads three dot-separated numbers from the
 * rest; the first fault found is returned as a failure naming the part.
 */
#include "context/semver.h"

#include <charconv>
#include <string>

namespace tarnwick {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
               std::string_view::npos;
}

ws::Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s))
        return ws::fail(std::string(what) + " is not a number");
    // "0" is accepted; "00" and "07" are not.
    if (s.size() > 1 && s.front() == '0')
        return ws::fail(std::string(what) + " has a leading zero");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Only digits reach here, so the one possible error is a value above 2^64 − 1.
    if (error != std::errc{} || end != s.data() + s.size())
        return ws::fail(std::string(what) + " is too large");
    return value;
}

// Checks every dot-separated identifier; numeric ones must not start with 0 when asked.
ws::Result<> check_identifiers(std::string_view list, bool numeric_without_leading_zero,
                               std::string_view what) {
    while (true) {
        const std::size_t dot = list.find('.');
        // The last identifier has no dot, and substr(0, npos) takes the rest; an empty list, two
        // dots in a row or an end dot give an empty identifier, which fails.
        const std::string_view id = list.substr(0, dot);
        if (!is_identifier(id))
            return ws::fail(std::string(what) + " has an empty or invalid identifier");
        // Only all-digit identifiers are held to this: "01" fails, while "0a" and "0" pass; build
        // metadata passes false, so "01" is allowed there.
        if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id.front() == '0')
            return ws::fail(std::string(what) + " has a numeric identifier with a leading zero");
        if (dot == std::string_view::npos)
            return {};
        list.remove_prefix(dot + 1);
    }
}

} // namespace

ws::Result<ws::SemVer> parse_semver(std::string_view text) {
    ws::SemVer version;

    // Build metadata first: it may contain '-', which would otherwise look like a pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (auto ok = check_identifiers(version.build, false, "build metadata"); !ok)
            return std::unexpected(ok.error());
        text = text.substr(0, plus);
    }
    // Example "1.2.3-rc.1+build-5": the build part "build-5" is removed first, leaving
    // "1.2.3-rc.1", whose first '-' gives pre-release "rc.1" and core "1.2.3".
    if (const std::size_t minus = text.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(text.substr(minus + 1));
        if (auto ok = check_identifiers(version.pre_release, true, "pre-release"); !ok)
            return std::unexpected(ok.error());
        text = text.substr(0, minus);
    }

    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major version", "minor version", "patch version"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return ws::fail("a version needs exactly three numbers separated by full stops");
        auto number = parse_number(text.substr(0, dot), names[i]);
        if (!number)
            return std::unexpected(number.error());
        *parts[i] = *number;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return version;
}

} // namespace tarnwick
