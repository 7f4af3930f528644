#include "drop_uris.h"

#include <glib.h>

namespace ws::detail {

std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    const std::string text(uri_list);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

} // namespace ws::detail
