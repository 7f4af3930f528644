// The host parser: domains (through IDNA), IPv4 in all its number forms, IPv6 and opaque hosts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace url::detail {

// Parses the host text of a URL and returns its serialisation ("127.0.0.1", "[::1]",
// "example.com", or the percent-encoded opaque host of a non-special URL).
std::expected<std::string, std::string> parse_host(std::string_view input, bool special);

} // namespace url::detail
