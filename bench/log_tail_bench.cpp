// read_log_tail over a given file, once: its wall time and the process's peak memory.
//
//   bench_log_tail LOG_PATH
//
// Prints "seconds S", "peak_rss_kib K" (getrusage: the whole process's peak), "base_rss_kib B"
// (resident before the call) and "tail_bytes N", one per line.
#include "supervisor/backend_log.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LOG_PATH\n", argv[0]);
        return 2;
    }
    const long base = resident_kib();
    const auto started = std::chrono::steady_clock::now();
    const std::string tail = tarnwick::read_log_tail(argv[1]);
    const auto ended = std::chrono::steady_clock::now();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.6f\npeak_rss_kib %ld\nbase_rss_kib %ld\ntail_bytes %zu\n",
                std::chrono::duration<double>(ended - started).count(), usage.ru_maxrss, base, tail.size());
    return tail.empty() ? 1 : 0;
}
