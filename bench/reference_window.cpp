// The bare window the start-up and memory figures are measured against: GTK 3, one WebKit
// view, the address from the command line, 1440 x 900. Nothing else, so that whatever the
// program costs beyond it shows up as the difference.
//
//   bench_reference_window [--hw=always|never|on-demand] [--cache=viewer] [--no-canvas-acceleration] URL
//
// Without options WebKit's defaults are kept. The engine-settings study varies these and the
// WEBKIT_* environment switches: --hw sets the view's hardware-acceleration policy,
// --cache=viewer the context's cache model (document viewer: no back/forward or large memory
// caches), --no-canvas-acceleration turns off the 2D-canvas acceleration setting.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

std::optional<WebKitHardwareAccelerationPolicy> policy_named(std::string_view name) {
    if (name == "always")
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    if (name == "never")
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (name == "on-demand")
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const char* url = nullptr;
    std::optional<WebKitHardwareAccelerationPolicy> policy;
    bool viewer_cache = false;
    bool canvas_acceleration = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--hw=")) {
            policy = policy_named(arg.substr(5));
            if (!policy) {
                std::fprintf(stderr, "unknown policy: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--cache=viewer") {
            viewer_cache = true;
        } else if (arg == "--no-canvas-acceleration") {
            canvas_acceleration = false;
        } else {
            url = argv[i];
        }
    }
    if (!url) {
        std::fprintf(stderr, "usage: %s [--hw=always|never|on-demand] [--cache=viewer] [--no-canvas-acceleration] URL\n",
                     argv[0]);
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (viewer_cache)
        webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    if (policy)
        webkit_settings_set_hardware_acceleration_policy(settings, *policy);
    if (!canvas_acceleration)
        webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
