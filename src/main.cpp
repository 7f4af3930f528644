#include "src/lib.h"

#include "platform/system.h"

int main() {
    // A program started with a standard stream closed would hand that number to the first
    // descriptor it opens (the display connection, say), and the failed-start report meant for
    // standard error would land there.
    platform::ensure_standard_streams();
    tarnwick::run();
}
