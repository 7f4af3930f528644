/*
 * Derives the back end's two address forms from its port and appends an optional start path to the
 * base.
 */
#include "supervisor/backend_address.h"

#include "context/backend_ports.h"

namespace tarnwick {

BackendAddresses backend_addresses(std::uint16_t port) {
    std::string nav_origin = std::string(BACKEND_ADDRESS_START) + std::to_string(port);
    std::string base_url = nav_origin + "/";
    return {.base_url = std::move(base_url), .nav_origin = std::move(nav_origin)};
}

std::string form_start_url(std::string_view base, const std::optional<std::string>& start_path) {
    std::string url(base);
    if (start_path) {
        std::string_view rest = *start_path;
        std::size_t first = rest.find_first_not_of('/');
        if (first != std::string_view::npos)
            url.append(rest.substr(first));
    }
    return url;
}

} // namespace tarnwick
