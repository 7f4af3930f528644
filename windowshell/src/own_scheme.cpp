// The window shell's own pages: tarnwick://localhost/<path>, served from the embedded page
// table. Pages of this scheme are own pages for the access check.
#include "bridge_protocol.h"
#include "web_host.h"

#include <string>

namespace ws::detail {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto& host = *static_cast<WebHost*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    std::optional<std::vector<std::uint8_t>> page;
    if (host.core.context.assets) {
        page = host.core.context.assets->get_page(path);
        if (!page) {
            // Unknown paths get the application's entry page.
            path = "/index.html";
            page = host.core.context.assets->get_page(path);
        }
    }
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize length = page->size();
    GBytes* bytes = g_bytes_new(page->data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string type = std::string(mime_type_for_path(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

void register_own_scheme(WebHost& host) {
    const std::string scheme(own_scheme);
    webkit_web_context_register_uri_scheme(host.context, scheme.c_str(), serve, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
    // Trusted like https (secure context), and like local files unreachable from web pages.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

} // namespace ws::detail
