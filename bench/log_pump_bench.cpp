// Drives the program's own log pumps without a window: starts a real child process (the
// flooding back end), hands its two pipes to pump_server_output on two threads as the
// back-end start does, and reports how long it took until both streams had ended and
// every line had landed in the log.
//
//   bench_log_pump LOG_PATH PROGRAM [ARGS...]
//
// Prints one line: "seconds <wall seconds from the start of the child to both pumps ended>".
#include "supervisor/backend_log.h"

#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOG_PATH PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string log_path = argv[1];
    platform::SpawnRequest request;
    request.program = argv[2];
    for (int i = 3; i < argc; ++i)
        request.args.emplace_back(argv[i]);
    request.environment = platform::environment_entries();

    const auto started = std::chrono::steady_clock::now();
    auto spawned = platform::spawn_piped(request);
    if (!spawned) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[2], spawned.error().describe().c_str());
        return 1;
    }
    // Joinable threads in place of the program's detached ones: the end of both is the figure.
    std::thread out(tarnwick::pump_server_output,
                    tarnwick::LogPump{log_path, "server", std::move(spawned->stdout_read)});
    std::thread err(tarnwick::pump_server_output,
                    tarnwick::LogPump{log_path, "server!", std::move(spawned->stderr_read)});
    out.join();
    err.join();
    const auto ended = std::chrono::steady_clock::now();
    auto status = spawned->child.wait();
    if (!status || status->code != 0) {
        std::fprintf(stderr, "the flooding child did not end cleanly\n");
        return 1;
    }
    std::printf("seconds %.6f\n", std::chrono::duration<double>(ended - started).count());
    return 0;
}
