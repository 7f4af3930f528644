#include "supervisor/log_format.h"

#include "common/json_text.h"

#include <algorithm>

namespace tarnwick {

std::string log_header_text(std::int64_t unix_seconds) {
    return "\n===== " + std::to_string(std::max<std::int64_t>(unix_seconds, 0)) + " =====\n";
}

std::string log_record_text(std::string_view tag, std::string_view text) {
    std::string record;
    record.reserve(tag.size() + text.size() + 4);
    record += '[';
    record += tag;
    record += "] ";
    record += text;
    record += '\n';
    return record;
}

namespace {

std::string_view without_line_end(std::string_view raw_line) {
    if (raw_line.ends_with('\n')) {
        raw_line.remove_suffix(1);
        if (raw_line.ends_with('\r'))
            raw_line.remove_suffix(1);
    }
    return raw_line;
}

} // namespace

std::string log_line_text(std::string_view raw_line) {
    // The line end is ASCII, which no invalid sequence takes in: cutting it first replaces
    // the same bytes as replacing first would.
    const std::string_view text = without_line_end(raw_line);
    return is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
}

std::string log_record_of_line(std::string_view tag, std::string_view raw_line) {
    const std::string_view text = without_line_end(raw_line);
    // The pumps call this while the program exits too: nothing that exit() destroys.
    if (is_valid_utf8_plain(text))
        return log_record_text(tag, text); // the usual case, without a copy of the text
    return log_record_text(tag, utf8_lossy(text));
}

namespace {

// Where to cut a full buffer so that a character split by the bound moves whole into the
// next piece: before a lead byte among the last three bytes whose sequence is not complete.
std::size_t character_boundary(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        std::size_t cut = length > back ? bytes.size() - back : bytes.size();
        return cut == 0 ? bytes.size() : cut;
    }
    return bytes.size();
}

} // namespace

bool LineSplitter::feed(std::string_view bytes, const LineSink& sink) {
    while (!bytes.empty()) {
        std::size_t room = m_max_line - m_pending.size();
        std::size_t line_feed = bytes.find('\n');
        if (line_feed != std::string_view::npos && line_feed <= room && m_pending.empty()) {
            // A whole line inside the bytes: handed on where it lies, without a copy.
            bool go_on = sink(bytes.substr(0, line_feed + 1));
            bytes.remove_prefix(line_feed + 1);
            if (!go_on)
                return false;
            continue;
        }
        if (line_feed != std::string_view::npos && line_feed <= room) {
            m_pending.append(bytes.substr(0, line_feed + 1));
            bytes.remove_prefix(line_feed + 1);
            bool go_on = sink(m_pending);
            m_pending.clear();
            if (!go_on)
                return false;
            continue;
        }
        if (room == 0) {
            // The line goes on past the bound: hand on what is held as one piece.
            std::size_t cut = character_boundary(m_pending);
            bool go_on = sink(std::string_view(m_pending).substr(0, cut));
            m_pending.erase(0, cut);
            if (!go_on)
                return false;
            continue;
        }
        std::size_t take = std::min(room, bytes.size());
        m_pending.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    return true;
}

bool LineSplitter::finish(const LineSink& sink) {
    if (m_pending.empty())
        return true;
    bool go_on = sink(m_pending);
    m_pending.clear();
    return go_on;
}

void LogTail::push(std::string_view line) {
    if (m_limit == 0)
        return;
    if (m_lines.size() < m_limit) {
        m_lines.emplace_back(line);
        return;
    }
    // A ring: the oldest slot takes the new line and keeps its capacity.
    m_lines[m_oldest].assign(line);
    m_oldest = (m_oldest + 1) % m_limit;
}

std::string LogTail::joined() const {
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i != 0)
            text += '\n';
        text += m_lines[(m_oldest + i) % m_lines.size()];
    }
    return text;
}

void LogTailReader::keep(std::string_view raw_line) { m_tail.push(log_line_text(raw_line)); }

void LogTailReader::feed_lines(std::string_view bytes) {
    m_splitter.feed(bytes, [this](std::string_view raw_line) {
        keep(raw_line);
        return true;
    });
}

void LogTailReader::feed(std::string_view bytes) {
    const std::size_t first_line_feed = bytes.find('\n');
    const std::size_t last_line_feed = bytes.rfind('\n');
    // Lines wholly inside a piece no longer than the bound are never cut, and every line
    // counts, whatever its bytes: only the last few can end up in the tail, and the others are
    // skipped without being looked at.
    if (first_line_feed == last_line_feed || bytes.size() > m_splitter.max_line()) {
        feed_lines(bytes);
        return;
    }
    // The line that began in an earlier piece ends here.
    feed_lines(bytes.substr(0, first_line_feed + 1));
    const std::string_view whole_lines = bytes.substr(first_line_feed + 1, last_line_feed - first_line_feed);
    std::size_t start = whole_lines.size();
    std::size_t count = 0;
    while (count < m_tail.limit() && start > 0) {
        const std::size_t line_feed = start >= 2 ? whole_lines.rfind('\n', start - 2) : std::string_view::npos;
        start = line_feed == std::string_view::npos ? 0 : line_feed + 1;
        ++count;
    }
    for (std::string_view rest = whole_lines.substr(start); !rest.empty();) {
        const std::size_t end = rest.find('\n') + 1;
        keep(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // The last line goes on in the next piece.
    feed_lines(bytes.substr(last_line_feed + 1));
}

void LogTailReader::finish() {
    m_splitter.finish([this](std::string_view raw_line) {
        keep(raw_line);
        return true;
    });
}

} // namespace tarnwick
