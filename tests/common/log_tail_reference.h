// The log tail by its plain definition, for tests to hold the piecewise reader against: each
// line in turn as text (invalid sequences replaced by U+FFFD), the last `limit` of them kept.
#pragma once

#include "supervisor/log_format.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::test_support {

inline std::string tail_line_by_line(std::string_view stream, std::size_t limit, std::size_t max_line) {
    LineSplitter splitter(max_line);
    LogTail tail(limit);
    auto keep = [&](std::string_view raw_line) {
        tail.push(log_line_text(raw_line));
        return true;
    };
    splitter.feed(stream, keep);
    splitter.finish(keep);
    return tail.joined();
}

} // namespace tarnwick::test_support
