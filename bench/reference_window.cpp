// The bare window the start-up and memory figures are measured against: GTK 3, one WebKit
// view, the address from the command line, 1440 x 900. Nothing else, so that whatever the
// program costs beyond it shows up as the difference.
//
//   bench_reference_window [--hw=always|never|on-demand] [--cache=viewer] [--no-canvas-acceleration]
//                          [--delay=MS | --early-view=MS] URL
//   bench_reference_window [options] --print-policy
//
// Without options WebKit's defaults are kept. The engine-settings study varies these and the
// WEBKIT_* environment switches: --hw sets the view's hardware-acceleration policy,
// --cache=viewer the context's cache model (document viewer: no back/forward or large memory
// caches), --no-canvas-acceleration turns off the 2D-canvas acceleration setting.
// --delay=MS waits MS ms before building anything (a back end that answers late);
// --early-view=MS makes the web view at once and has it load about:blank, so the web engine
// starts its processes during the wait, and builds the window and loads URL after MS ms.
// Together they tell what preparing the engine while the back end starts would save.
// --print-policy prints the acceleration policy WebKit actually uses with these options and
// this environment ("always", "never", "on-demand") and ends: a policy the system cannot
// have is not taken.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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

struct Start {
    std::string url;
    std::optional<WebKitHardwareAccelerationPolicy> policy;
    bool canvas_acceleration = true;
    GtkWidget* view = nullptr;
};

GtkWidget* make_view(const Start& start) {
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    if (start.policy)
        webkit_settings_set_hardware_acceleration_policy(settings, *start.policy);
    if (!start.canvas_acceleration)
        webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    return view;
}

void open_window(Start& start) {
    if (!start.view)
        start.view = make_view(start);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), start.view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(start.view), start.url.c_str());
    gtk_widget_show_all(window);
}

const char* policy_name(WebKitHardwareAccelerationPolicy policy) {
    switch (policy) {
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
        return "always";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
        return "never";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND:
        return "on-demand";
    }
    return "?";
}

const char usage[] = "usage: %s [--hw=always|never|on-demand] [--cache=viewer] [--no-canvas-acceleration] "
                     "[--delay=MS | --early-view=MS] URL\n";

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Start start;
    bool viewer_cache = false;
    bool early_view = false;
    int delay_ms = 0;
    bool print_policy = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--hw=")) {
            start.policy = policy_named(arg.substr(5));
            if (!start.policy) {
                std::fprintf(stderr, "unknown policy: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--cache=viewer") {
            viewer_cache = true;
        } else if (arg == "--no-canvas-acceleration") {
            start.canvas_acceleration = false;
        } else if (arg.starts_with("--delay=")) {
            delay_ms = std::atoi(argv[i] + 8);
        } else if (arg.starts_with("--early-view=")) {
            delay_ms = std::atoi(argv[i] + 13);
            early_view = true;
        } else if (arg == "--print-policy") {
            print_policy = true;
        } else if (arg.starts_with("--")) {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        } else {
            start.url = argv[i];
        }
    }
    if (print_policy) {
        GtkWidget* view = make_view(start);
        g_object_ref_sink(view);
        std::printf("%s\n", policy_name(webkit_settings_get_hardware_acceleration_policy(
                                 webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)))));
        g_object_unref(view);
        return 0;
    }
    if (start.url.empty()) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }

    if (viewer_cache)
        webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (early_view) {
        start.view = make_view(start);
        g_object_ref_sink(start.view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(start.view), "about:blank");
    }
    if (delay_ms > 0) {
        g_timeout_add(static_cast<guint>(delay_ms),
                      [](gpointer data) {
                          open_window(*static_cast<Start*>(data));
                          return G_SOURCE_REMOVE;
                      },
                      &start);
    } else {
        open_window(start);
    }
    gtk_main();
    return 0;
}
