// The back end's addresses, formed from its port in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct BackendAddresses {
    // "http://127.0.0.1:{port}/": the origin the caller guard admits and the first page's base.
    std::string base_url;
    // "http://127.0.0.1:{port}", `base_url` less its trailing slash: the navigation guard's prefix.
    std::string nav_origin;
};

BackendAddresses backend_addresses(std::uint16_t port);

// base_url, followed by TW_START_PATH less its leading slashes when that is set.
std::string form_start_url(std::string_view base, const std::optional<std::string>& start_path);

} // namespace tarnwick
