/* Prints one line per top-level window that gets mapped on the display, as
 *   map <wall-clock milliseconds> <window id>
 * Event-driven (no polling), so watching costs nothing while the measured program starts.
 * With a reparenting window manager the mapped window is the manager's frame around the
 * client, mapped when the client asks to be shown. Override-redirect windows (menus,
 * tooltips, off-screen helpers) are skipped. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <time.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect)
            continue;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        printf("map %.3f 0x%lx\n", (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6,
               (unsigned long)event.xmap.window);
        fflush(stdout);
    }
}
