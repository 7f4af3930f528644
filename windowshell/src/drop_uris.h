// Dropped text/uri-list data as local paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ws::detail {

// The local paths of a text/uri-list, in order: file: addresses only (others are skipped),
// comments and blank lines ignored, escapes decoded.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

} // namespace ws::detail
