// The URL record the parser works on, and its conversion to and from the compact Url value.
#pragma once

#include "url/url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::detail {

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialised host
    std::optional<std::uint16_t> port;
    std::vector<std::string> path; // segments, when the path is not opaque
    std::string opaque_path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace url::detail

namespace url {

// Builds the compact value from a record and reads a record back from it (for a base URL).
class Parser {
public:
    static Url from_record(const detail::Record& record);
    static detail::Record to_record(const Url& url);
};

} // namespace url
