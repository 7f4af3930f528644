// The log pumps' line splitting: however the pipe happens to chunk a byte stream, the lines
// (and the pieces of lines longer than the bound) are the ones that splitting the whole stream
// at once gives; no byte is lost or doubled; a line within the bound is exactly one piece;
// cuts of an overlong valid line fall on character boundaries; a sink that says stop stops it.
// Every piece, valid UTF-8 or not, makes one valid UTF-8 record.
// The log tail, read in pieces of any size, keeps the lines that going line by line keeps,
// invalid sequences replaced as in the records.
//
// Input: one byte choosing the line bound, one seeding the chunk sizes, one saying after how
// many lines the sink stops (0: never), then the stream.
#include "common/json_text.h"
#include "supervisor/log_format.h"

#include "fuzz_check.h"
#include "tests/common/log_tail_reference.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

struct Run {
    Pieces pieces;
    bool stopped = false;
};

// Feeds `stream` in chunks of the sizes `next_chunk` gives (0 included) and then ends it.
template <typename NextChunk>
Run split(std::string_view stream, std::size_t max_line, std::size_t stop_after, NextChunk next_chunk) {
    tarnwick::LineSplitter splitter(max_line);
    Run run;
    auto sink = [&](std::string_view piece) {
        run.pieces.emplace_back(piece);
        return stop_after == 0 || run.pieces.size() < stop_after;
    };
    while (!stream.empty()) {
        const std::size_t take = std::min(next_chunk(), stream.size());
        if (!splitter.feed(stream.substr(0, take), sink)) {
            run.stopped = true;
            return run;
        }
        stream.remove_prefix(take);
    }
    run.stopped = !splitter.finish(sink);
    return run;
}

template <typename NextChunk>
std::string tail_in_pieces(std::string_view stream, std::size_t limit, std::size_t max_line, NextChunk next_chunk) {
    tarnwick::LogTailReader reader(limit, max_line);
    while (!stream.empty()) {
        const std::size_t take = std::min(next_chunk(), stream.size());
        reader.feed(stream.substr(0, take));
        stream.remove_prefix(take);
    }
    reader.finish();
    return reader.joined();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::size_t bounds[] = {1, 2, 3, 4, 5, 7, 8, 16, 31, tarnwick::MAX_LOG_LINE};
    const std::size_t max_line = bounds[data[0] % std::size(bounds)];
    std::uint32_t chunk_state = data[1] * 2654435761u + 1;
    const std::size_t stop_after = data[2] % 8;
    const std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

    const Run whole = split(stream, max_line, stop_after, [&] { return stream.size(); });
    const Run chunked = split(stream, max_line, stop_after, [&] {
        chunk_state = chunk_state * 1103515245u + 12345u;
        return static_cast<std::size_t>((chunk_state >> 16) % 18);
    });
    const Run bytewise = split(stream, max_line, stop_after, [] { return std::size_t{1}; });
    fuzz::require(chunked.pieces == whole.pieces && bytewise.pieces == whole.pieces, "chunking does not change the lines");
    fuzz::require(chunked.stopped == whole.stopped && bytewise.stopped == whole.stopped, "chunking does not change the stop");
    fuzz::require(stop_after == 0 || whole.pieces.size() <= stop_after, "no line after the sink said stop");

    std::string joined;
    for (std::size_t i = 0; i < whole.pieces.size(); ++i) {
        const std::string& piece = whole.pieces[i];
        fuzz::require(!piece.empty(), "no empty piece");
        const std::size_t line_feed = piece.find('\n');
        fuzz::require(line_feed == std::string::npos || line_feed + 1 == piece.size(), "a line feed only at a piece's end");
        fuzz::require(piece.size() <= max_line + (line_feed == std::string::npos ? 0 : 1), "a piece within the bound");
        // A piece without a line feed is a cut of an overlong line (moved back by at most
        // three bytes to a character boundary) or the stream's unfinished end.
        const bool at_stream_end = joined.size() + piece.size() == stream.size();
        fuzz::require(line_feed != std::string::npos || at_stream_end || piece.size() + 3 >= max_line,
                      "a cut at most three bytes before the bound");
        joined += piece;
    }
    fuzz::require(stop_after != 0 || joined == stream, "no byte lost or doubled");

    // Whatever the bytes, every piece gives one record, valid UTF-8 with only its invalid
    // sequences replaced: a valid piece keeps its text.
    for (const std::string& piece : whole.pieces) {
        const std::string record = tarnwick::log_record_of_line("server!", piece);
        fuzz::require(tarnwick::is_valid_utf8(record), "a record is valid UTF-8");
        fuzz::require(record.starts_with("[server!] ") && record.ends_with('\n') &&
                          record.find('\n') == record.size() - 1,
                      "a record is one line with its tag");
        const std::string text = tarnwick::log_line_text(piece);
        fuzz::require(tarnwick::is_valid_utf8(text), "a line's text is valid UTF-8");
        fuzz::require(record == tarnwick::log_record_text("server!", text), "a record is the tag and the line's text");
        if (tarnwick::is_valid_utf8(piece))
            fuzz::require(piece.starts_with(text), "a valid line keeps its text");
        else
            fuzz::require(text.find("\xEF\xBF\xBD") != std::string::npos, "an invalid line shows U+FFFD");
    }
    fuzz::require(stream.starts_with(joined), "the pieces are the stream in order");

    // Within the bound, the pieces are exactly the stream cut after each line feed.
    Pieces naive;
    bool within_bound = true;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t line_feed = stream.find('\n', at);
        const std::size_t end = line_feed == std::string_view::npos ? stream.size() : line_feed + 1;
        const std::size_t text_size = end - at - (line_feed == std::string_view::npos ? 0 : 1);
        within_bound = within_bound && text_size <= max_line;
        naive.emplace_back(stream.substr(at, end - at));
        at = end;
    }
    if (stop_after != 0 && naive.size() > stop_after)
        naive.resize(stop_after);
    fuzz::require(!within_bound || naive == whole.pieces, "lines within the bound are whole lines");

    // Cuts keep characters whole, so a valid stream gives valid pieces, each a log record.
    if (max_line >= 4 && tarnwick::is_valid_utf8(stream)) {
        tarnwick::LogTail tail(3);
        std::vector<std::string> texts;
        for (const std::string& piece : whole.pieces) {
            fuzz::require(tarnwick::is_valid_utf8(piece), "a piece of a valid stream is valid UTF-8");
            const std::string text = tarnwick::log_line_text(piece);
            std::string_view expected = piece;
            if (expected.ends_with('\n')) {
                expected.remove_suffix(1);
                if (expected.ends_with('\r'))
                    expected.remove_suffix(1);
            }
            fuzz::require(text == expected, "the record text drops the line feed and one carriage return");
            tail.push(text);
            texts.emplace_back(text);
        }
        std::string expected_tail;
        const std::size_t first = texts.size() > 3 ? texts.size() - 3 : 0;
        for (std::size_t i = first; i < texts.size(); ++i)
            expected_tail += (i == first ? "" : "\n") + texts[i];
        fuzz::require(tail.joined() == expected_tail, "the tail keeps the last lines");
    }

    const std::size_t limit = stop_after % 4;
    const std::string tail = tarnwick::test_support::tail_line_by_line(stream, limit, max_line);
    fuzz::require(tail_in_pieces(stream, limit, max_line, [&] { return stream.size(); }) == tail &&
                      tail_in_pieces(stream, limit, max_line, [&] {
                          chunk_state = chunk_state * 1103515245u + 12345u;
                          return static_cast<std::size_t>((chunk_state >> 16) % 40);
                      }) == tail,
                  "the tail read in pieces is the tail line by line");
    // Replacing line by line is replacing in the whole file: no invalid sequence takes in a
    // line feed or a carriage return.
    if (max_line == tarnwick::MAX_LOG_LINE)
        fuzz::require(tail == tarnwick::test_support::tail_line_by_line(tarnwick::utf8_lossy(stream), limit, max_line),
                      "the tail of the bytes is the tail of their text");
    return 0;
}
