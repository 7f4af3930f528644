#include "src/lib.h"

#include "platform/system.h"
#include "windowshell/folder_variables.h"

int main() {
    // A program started with a standard stream closed would hand that number to the first
    // descriptor it opens (the display connection, say), and the failed-start report meant for
    // standard error would land there.
    platform::ensure_standard_streams();
    // Before the context thread and the toolkit exist: from here on the environment is read
    // by threads, and what libraries read first (GLib keeps its user folders) stays.
    ws::settle_folder_variables();
    tarnwick::run();
}
