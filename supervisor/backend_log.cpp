#include "supervisor/backend_log.h"

#include "supervisor/log_format.h"

#include "platform/clock.h"

#include "windowshell/error.h"

#include <array>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick {

void write_log_header(const std::string& log_path) {
    auto file = platform::open_append(log_path);
    if (!file)
        return;
    // One write: the header lands whole even while an older run's back end still appends.
    (void)platform::write_all(*file, log_header_text(platform::unix_time_seconds()));
}

void pump_server_output(LogPump pump) {
    LineSplitter splitter;
    auto write_line = [&](std::string_view raw_line) {
        if (auto file = platform::open_append(pump.log_path)) {
            // One record, one write: lines of the two pumps never mix in the file.
            (void)platform::write_all(*file, log_record_of_line(pump.tag, raw_line));
        }
        return true;
    };
    std::array<char, LOG_READ_BUFFER_SIZE> buffer {};
    for (;;) {
        auto count = platform::read_some(pump.pipe, buffer);
        if (!count || *count == 0) {
            // The end of the stream, or a read that failed: either way, what the back end
            // wrote of its last line is written too.
            splitter.finish(write_line);
            break;
        }
        splitter.feed(std::string_view(buffer.data(), *count), write_line);
    }
    // The pipe closes with `pump`: the stream has ended (the back end and every process that
    // shares it have closed it) or reading it failed.
}

void start_log_pump(LogPump pump) {
    try {
        std::thread(pump_server_output, std::move(pump)).detach();
    } catch (const std::system_error& error) {
        ws::fatal(std::string("cannot start a log pump thread: ") + error.what());
    }
}

std::string read_log_tail(const std::string& log_path) {
    auto file = platform::open_read(log_path);
    if (!file)
        return "";
    LogTailReader reader;
    std::vector<char> buffer(LOG_TAIL_READ_SIZE);
    for (;;) {
        auto count = platform::read_some(*file, buffer);
        if (!count)
            break; // a read error: the lines before it stay
        if (*count == 0) {
            reader.finish();
            break;
        }
        reader.feed(std::string_view(buffer.data(), *count));
    }
    return reader.joined();
}

} // namespace tarnwick
