// The byte formats of server.log and the line splitting shared by the log pumps and the log
// tail. Plain functions: no file or pipe is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::size_t LOG_TAIL_LINES = 24;
inline constexpr std::size_t LOG_READ_BUFFER_SIZE = 8192;
// The log tail reads its file in larger pieces: at 8 KiB a read, the system calls alone cost
// more than counting the lines of the whole file does.
inline constexpr std::size_t LOG_TAIL_READ_SIZE = 128 * 1024;
// The longest line kept in memory. A longer line is cut into pieces of at most this many
// bytes, each cut moved back to a character boundary, and every piece becomes a line of its
// own: no byte is lost, but an overlong line shows as several records.
inline constexpr std::size_t MAX_LOG_LINE = 1024 * 1024;

inline constexpr std::string_view STDOUT_TAG = "server";
inline constexpr std::string_view STDERR_TAG = "server!";

// "\n===== {seconds} =====\n"; a clock before 1970 gives 0.
std::string log_header_text(std::int64_t unix_seconds);

// "[{tag}] {text}\n".
std::string log_record_text(std::string_view tag, std::string_view text);

// The text of one raw line as read (its line feed included, when it has one): the line less
// its line feed and, only then, less one carriage return before it, each invalid UTF-8
// sequence replaced by U+FFFD. A back end, a tool it runs or another writer of the log may
// use another encoding; the text stays UTF-8 and the line is kept.
std::string log_line_text(std::string_view raw_line);

// The record of one raw line of the back end's output: "[{tag}] " and its log_line_text.
std::string log_record_of_line(std::string_view tag, std::string_view raw_line);

// Cuts a byte stream into lines at line feeds, the line feed kept with its line. A line
// whose text grows past `max_line` bytes is handed on in pieces without a line feed.
class LineSplitter {
public:
    // Gets each raw line; answering false stops the splitting.
    using LineSink = std::function<bool(std::string_view raw_line)>;

    explicit LineSplitter(std::size_t max_line = MAX_LOG_LINE) : m_max_line(max_line) {}

    // Takes the next bytes of the stream; false once the sink asked to stop.
    bool feed(std::string_view bytes, const LineSink& sink);
    // The end of the stream: bytes after the last line feed form the last line.
    bool finish(const LineSink& sink);
    std::size_t max_line() const { return m_max_line; }

private:
    std::string m_pending;
    std::size_t m_max_line;
};

// Keeps the last `limit` lines of those pushed, so memory stays bounded on a long file.
class LogTail {
public:
    explicit LogTail(std::size_t limit = LOG_TAIL_LINES) : m_limit(limit) {}
    void push(std::string_view line);
    // The kept lines joined by line feeds, none after the last; "" for no line.
    std::string joined() const;
    std::size_t limit() const { return m_limit; }

private:
    std::vector<std::string> m_lines; // a ring once full; m_oldest is its first line
    std::size_t m_oldest = 0;
    std::size_t m_limit;
};

// The last lines of a log file, read piece by piece: lines cut and turned into text as the
// pumps do it, so a line that is not valid UTF-8 shows with U+FFFD and the reading goes on.
class LogTailReader {
public:
    explicit LogTailReader(std::size_t limit = LOG_TAIL_LINES, std::size_t max_line = MAX_LOG_LINE)
        : m_splitter(max_line), m_tail(limit) {}

    // Takes the next bytes of the file.
    void feed(std::string_view bytes);
    // The end of the file: bytes after the last line feed form the last line.
    void finish();
    std::string joined() const { return m_tail.joined(); }

private:
    void keep(std::string_view raw_line);
    void feed_lines(std::string_view bytes);

    LineSplitter m_splitter;
    LogTail m_tail;
};

} // namespace tarnwick
