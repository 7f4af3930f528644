// Property checks of the fuzz targets: a failed one names itself and where, then aborts, so
// libFuzzer (or the smoke driver) stops on that input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace fuzz {

inline void require(bool holds, const char* what, std::source_location where = std::source_location::current()) {
    if (holds)
        return;
    std::fprintf(stderr, "%s:%u: property failed: %s\n", where.file_name(), static_cast<unsigned>(where.line()), what);
    std::abort();
}

} // namespace fuzz
