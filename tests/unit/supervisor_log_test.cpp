// server.log: record and header formats, line splitting, the tail, and the pumps and the
// tail on real files and pipes.
#include "common/json_text.h"
#include "supervisor/backend_log.h"
#include "supervisor/log_format.h"
#include "tests/common/log_tail_reference.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {
namespace {

TEST(LogFormat, HeaderAndRecord) {
    EXPECT_EQ(log_header_text(1700000000), "\n===== 1700000000 =====\n");
    EXPECT_EQ(log_header_text(0), "\n===== 0 =====\n");
    EXPECT_EQ(log_header_text(-5), "\n===== 0 =====\n"); // a clock before 1970
    EXPECT_EQ(log_record_text("server", "hello"), "[server] hello\n");
    EXPECT_EQ(log_record_text("server!", ""), "[server!] \n");
    EXPECT_EQ(log_record_text("server", "a\rb\x01"), "[server] a\rb\x01\n");
}

TEST(LogFormat, LineTextDropsTheLineFeedAndOneCarriageReturnAndReplacesInvalidSequences) {
    struct Case {
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        {"plain\n", "plain"},
        {"crlf\r\n", "crlf"},
        {"two\r\r\n", "two\r"},
        {"\n", ""},
        {"\r\n", ""},
        {"no line feed", "no line feed"},
        {"cr only at end\r", "cr only at end\r"}, // no line feed: nothing removed
        {"mid\rdle\n", "mid\rdle"},
        {"中文\n", "中文"},
        {"bad\xFF\n", "bad\uFFFD"},
        {"cut \xE4\xB8", "cut \uFFFD"},         // an unfinished character: one U+FFFD
        {"\xE9\r\n", "\uFFFD"},                  // the line end is cut as for any line
        {"\x80\x80 \xC0\x80\n", "\uFFFD\uFFFD \uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        const std::string text = log_line_text(c.raw);
        EXPECT_EQ(text, c.text) << c.raw;
        EXPECT_TRUE(is_valid_utf8(text)) << c.raw;
    }
}

TEST(LogFormat, RecordOfALineInAnotherEncodingReplacesOnlyItsInvalidSequences) {
    struct Case {
        std::string raw;
        std::string record;
    };
    const Case cases[] = {
        {"plain\n", "[server] plain\n"},
        {"two\r\r\n", "[server] two\r\n"},
        {"中文\r\n", "[server] 中文\n"},
        {"caf\xE9\n", "[server] caf\uFFFD\n"},                                  // Latin-1
        {"\xD6\xD0\xCE\xC4\r\n", "[server] \uFFFD\uFFFD\uFFFD\uFFFD\n"}, // GBK "中文"
        {"\xE9\r\r\n", "[server] \uFFFD\r\n"},  // the line end is cut as for any line
        {"cut \xE4\xB8", "[server] cut \uFFFD\n"}, // an unfinished character: one U+FFFD
        {"a\xF0\x9F\x98\x80\xC0\x80" "b\x01\n", "[server] a😀\uFFFD\uFFFDb\x01\n"},
        {"\xED\xA0\x80\n", "[server] \uFFFD\uFFFD\uFFFD\n"}, // a UTF-16 surrogate
    };
    for (const auto& c : cases) {
        const std::string record = log_record_of_line("server", c.raw);
        EXPECT_EQ(record, c.record) << c.raw;
        EXPECT_TRUE(is_valid_utf8(record)) << c.raw;
    }
}

// Feeds `chunks` and collects the raw lines, the end of the stream included.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t max_line = MAX_LOG_LINE) {
    LineSplitter splitter(max_line);
    std::vector<std::string> lines;
    auto sink = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    for (const auto& chunk : chunks)
        EXPECT_TRUE(splitter.feed(chunk, sink));
    EXPECT_TRUE(splitter.finish(sink));
    return lines;
}

TEST(LineSplitter, CutsAtLineFeedsAcrossAnyChunking) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(split({"a\nb\n"}), (Lines{"a\n", "b\n"}));
    EXPECT_EQ(split({"a", "b", "\n", "c"}), (Lines{"ab\n", "c"}));
    EXPECT_EQ(split({"\n\n"}), (Lines{"\n", "\n"}));
    EXPECT_EQ(split({"x\r", "\n"}), (Lines{"x\r\n"}));
    EXPECT_EQ(split({}), Lines{});
    EXPECT_EQ(split({"", ""}), Lines{});
    EXPECT_EQ(split({"last"}), (Lines{"last"}));
}

TEST(LineSplitter, BoundsALongLineIntoPiecesAtCharacterBoundaries) {
    using Lines = std::vector<std::string>;
    // A line of exactly the bound stays one line, its line feed included.
    EXPECT_EQ(split({"abcd\n"}, 4), (Lines{"abcd\n"}));
    EXPECT_EQ(split({"abcd", "\n"}, 4), (Lines{"abcd\n"}));
    // Longer: pieces of at most the bound, no byte lost, the line feed with the last piece.
    EXPECT_EQ(split({"abcdefghij\n"}, 4), (Lines{"abcd", "efgh", "ij\n"}));
    EXPECT_EQ(split({"abcdefgh"}, 4), (Lines{"abcd", "efgh"}));
    // A character that the bound would split moves whole into the next piece.
    EXPECT_EQ(split({"ab中文\n"}, 4), (Lines{"ab", "中", "文\n"}));
    EXPECT_EQ(split({"a", "b\xE4", "\xB8\xAD", "cd\n"}, 4), (Lines{"ab", "中c", "d\n"}));
}

TEST(LineSplitter, StopsWhenTheSinkSaysSo) {
    LineSplitter splitter;
    int calls = 0;
    auto sink = [&](std::string_view) { return ++calls < 2; };
    EXPECT_FALSE(splitter.feed("a\nb\nc\n", sink));
    EXPECT_EQ(calls, 2);
}

TEST(LogTail, KeepsTheLastLinesJoinedByLineFeeds) {
    LogTail empty;
    EXPECT_EQ(empty.joined(), "");

    LogTail few;
    few.push("a");
    few.push("");
    few.push("b");
    EXPECT_EQ(few.joined(), "a\n\nb");

    LogTail many;
    for (int i = 1; i <= 30; ++i)
        many.push("line " + std::to_string(i));
    std::string expected;
    for (int i = 7; i <= 30; ++i)
        expected += (i == 7 ? "" : "\n") + ("line " + std::to_string(i));
    EXPECT_EQ(many.joined(), expected);
}

using test_support::tail_line_by_line;

TEST(LogTailReader, GivesTheLineByLineTailHoweverTheFileIsRead) {
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += (i % 5 == 0 ? "用户 " : "line ") + std::to_string(i) + (i % 7 == 0 ? "\r\n" : "\n");
    struct Case {
        std::string name;
        std::string stream;
    };
    const Case cases[] = {
        {"many short lines", many},
        {"no final line feed", many + "last"},
        {"empty lines", "\n\n\n" + many + "\n\n"},
        {"invalid line in the middle", many + "bad \xFF\n" + many},
        {"invalid line first", "bad \xC0\x80\n" + many},
        {"invalid last line without a line feed", many + "cut \xE4\xB8"},
        {"character split by a piece edge, then a bad one", many.substr(0, 3001) + "中文\n\xED\xA0\x80\n" + many},
        {"a line longer than the bound", many + std::string(100, 'x') + "中\n" + many.substr(0, 200)},
        {"fewer lines than kept", "one\ntwo\n"},
    };
    const std::size_t piece_sizes[] = {1, 2, 3, 17, 64, 100, 4096, 1 << 20};
    for (const auto& c : cases) {
        for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{3}, LOG_TAIL_LINES}) {
            for (std::size_t max_line : {std::size_t{64}, MAX_LOG_LINE}) {
                const std::string expected = tail_line_by_line(c.stream, limit, max_line);
                for (std::size_t piece_size : piece_sizes) {
                    LogTailReader reader(limit, max_line);
                    for (std::string_view rest = c.stream; !rest.empty();) {
                        reader.feed(rest.substr(0, piece_size));
                        rest.remove_prefix(std::min(piece_size, rest.size()));
                    }
                    reader.finish();
                    EXPECT_EQ(reader.joined(), expected)
                        << c.name << ", limit " << limit << ", bound " << max_line << ", pieces of " << piece_size;
                }
            }
        }
    }
    EXPECT_EQ(tail_line_by_line("a\nb\xFF\r\nc \xE4\xB8", 3, MAX_LOG_LINE), "a\nb\uFFFD\nc \uFFFD");
}

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("tw-log-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_log = (m_root / "server.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void write_log(const std::string& bytes) {
        auto file = platform::open_append(m_log);
        ASSERT_TRUE(file);
        ASSERT_TRUE(platform::write_all(*file, bytes));
    }
    std::string log_bytes() const { return platform::read_file(m_log).value_or("<missing>"); }

    // Runs `script` under /bin/sh and pumps the chosen stream into the log on this thread.
    void pump_from_shell(const std::string& script, bool from_stderr) {
        auto child = platform::spawn_piped({.program = "/bin/sh",
                                            .args = {"-c", script},
                                            .working_dir = "",
                                            .environment = platform::environment_entries()});
        ASSERT_TRUE(child) << child.error().describe();
        pump_server_output(LogPump{m_log, from_stderr ? "server!" : "server",
                                   std::move(from_stderr ? child->stderr_read : child->stdout_read)});
        auto status = child->child.wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0) << "the shell saw a failed write or ended by signal " << status->signal.value_or(0);
    }

    std::filesystem::path m_root;
    std::string m_log;
};

TEST_F(LogFiles, HeaderAppendsAndNeverTruncates) {
    write_log("earlier run\n");
    write_log_header(m_log);
    std::string bytes = log_bytes();
    ASSERT_TRUE(bytes.starts_with("earlier run\n\n===== ")) << bytes;
    ASSERT_TRUE(bytes.ends_with(" =====\n"));
    std::string number = bytes.substr(19, bytes.size() - 19 - 7);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;

    // A folder that does not exist: nothing happens and nothing is created.
    write_log_header((m_root / "missing" / "server.log").string());
    EXPECT_FALSE(std::filesystem::exists(m_root / "missing"));
}

TEST_F(LogFiles, PumpWritesEachLineWithItsTagByteForByte) {
    pump_from_shell(R"(printf 'crlf\r\ntwo\r\r\n\n\tctl\001 "q" /\n中文\nno final line feed')", false);
    EXPECT_EQ(log_bytes(), "[server] crlf\n"
                           "[server] two\r\n"
                           "[server] \n"
                           "[server] \tctl\x01 \"q\" /\n"
                           "[server] 中文\n"
                           "[server] no final line feed\n");
}

// Lines in another encoding (Latin-1 "café", GBK "中文", a lone byte) between ordinary ones:
// each is logged with U+FFFD for its invalid sequences, and the pump reads on. The writer
// sends more than a pipe holds afterwards, so a pump that closed its pipe early would make
// its later writes fail and the shell end with an error.
TEST_F(LogFiles, PumpReplacesWhatIsNotUtf8AndReadsOn) {
    const std::string after = std::string(100000, 'x');
    for (bool from_stderr : {false, true}) {
        std::filesystem::remove(m_log);
        const std::string redirect = from_stderr ? " >&2" : "";
        // A failed write ends the shell: through SIGPIPE, or through `set -e` where it is ignored.
        pump_from_shell("set -e; "
                        "printf 'before\\n'" + redirect + "; "
                        "printf 'caf\\351\\n'" + redirect + "; "
                        "printf 'gbk \\326\\320\\316\\304\\r\\n'" + redirect + "; "
                        "printf 'b\\377d \\344\\270\\255 ok\\n'" + redirect + "; "
                        "printf '%s\\n' " + after + redirect + "; "
                        "printf 'last \\351'" + redirect,
                        from_stderr);
        const std::string tag = from_stderr ? "[server!] " : "[server] ";
        std::string log = log_bytes();
        if (auto at = log.find(after); at != std::string::npos)
            log.replace(at, after.size(), "<the long line>");
        EXPECT_EQ(log, tag + "before\n" +
                                   tag + "caf\uFFFD\n" +
                                   tag + "gbk \uFFFD\uFFFD\uFFFD\uFFFD\n" +
                                   tag + "b\uFFFDd 中 ok\n" +
                                   tag + "<the long line>\n" +
                                   tag + "last \uFFFD\n")
            << (from_stderr ? "stderr" : "stdout");
    }
}

// A read that fails ends the pump, but the line it was in the middle of is still written.
// The read fails here as it does on a non-blocking pipe whose writer is still there but has
// nothing more to say.
TEST_F(LogFiles, PumpWhoseReadFailsWritesTheLineItHolds) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string log;
    };
    const Case cases[] = {
        {"nothing read", "", ""},
        {"whole lines only", "one\ntwo\r\n", "[server] one\n[server] two\n"},
        {"a partial last line", "one\npart", "[server] one\n[server] part\n"},
        {"only a partial line", "part\r", "[server] part\r\n"},
        {"a partial line in another encoding", "caf\xE9", "[server] caf\uFFFD\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(m_log);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const platform::FileDescriptor writer(ends[1]);
        ASSERT_TRUE(platform::write_all(writer, c.bytes));
        pump_server_output(LogPump{m_log, "server", platform::FileDescriptor(ends[0])});
        EXPECT_EQ(platform::read_file(m_log).value_or(""), c.log) << c.name;
    }
}

// The pumps are never joined: when the program exits while the back end's last output is
// still in a pipe, a pump goes on writing it while exit() destroys the program's static
// objects. An exit handler registered before the first line runs after every object that
// writing a line made, as a pump that is still busy then does.
char exit_log_path[256];

// The pipe holds `bytes`, its writing end closed: what a pump reads from an ended back end.
platform::FileDescriptor pipe_holding(std::string_view bytes) {
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::_Exit(9);
    ::close(fds[1]);
    return platform::FileDescriptor(fds[0]);
}

void pump_once_the_exit_has_run() {
    pump_server_output(LogPump{exit_log_path, "server!", pipe_holding("last 中文\nbad \xFF\n")});
    const auto bytes = platform::read_file(exit_log_path);
    std::_Exit(bytes && *bytes == "[server] first\n[server!] last 中文\n[server!] bad \uFFFD\n" ? 7 : 8);
}

[[noreturn]] void exit_while_a_pump_writes() {
    // Named for the test's process, which removes it whatever happened here.
    std::snprintf(exit_log_path, sizeof exit_log_path, "%s/tw-exit-log-%d",
                  std::filesystem::temp_directory_path().c_str(), ::getppid());
    std::atexit(pump_once_the_exit_has_run);
    pump_server_output(LogPump{exit_log_path, "server", pipe_holding("first\n")});
    std::exit(0);
}

TEST(LogPumpDeathTest, APumpStillWritingWhenTheProgramExitsWritesItsLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing logged before
    EXPECT_EXIT(exit_while_a_pump_writes(), testing::ExitedWithCode(7), "");
    std::filesystem::remove(std::filesystem::temp_directory_path() / ("tw-exit-log-" + std::to_string(::getpid())));
}

TEST_F(LogFiles, PumpCreatesADeletedLogAgainAndDropsLinesItCannotWrite) {
    write_log("old\n");
    std::filesystem::remove(m_log);
    pump_from_shell("printf 'first\\n'", false);
    EXPECT_EQ(log_bytes(), "[server] first\n");

    // A log in a folder that does not exist: every line is dropped, the stream is still read
    // to its end (the shell would otherwise block on a full pipe).
    std::string unreachable = (m_root / "missing" / "server.log").string();
    auto child = platform::spawn_piped({.program = "/bin/sh",
                                        .args = {"-c", "head -c 200000 /dev/zero | tr '\\0' 'x'; echo"},
                                        .working_dir = "",
                                        .environment = platform::environment_entries()});
    ASSERT_TRUE(child);
    pump_server_output(LogPump{unreachable, "server", std::move(child->stdout_read)});
    auto status = child->child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "missing"));
}

TEST_F(LogFiles, AnOverlongLineBecomesSeveralRecordsWithEveryByte) {
    std::size_t length = MAX_LOG_LINE + MAX_LOG_LINE / 2;
    pump_from_shell("head -c " + std::to_string(length) + " /dev/zero | tr '\\0' 'a'; echo", false);
    std::string expected = "[server] " + std::string(MAX_LOG_LINE, 'a') + "\n[server] " +
                           std::string(length - MAX_LOG_LINE, 'a') + "\n";
    EXPECT_TRUE(log_bytes() == expected);
}

TEST_F(LogFiles, TailTable) {
    struct Case {
        std::string name;
        std::string content;
        std::string tail;
    };
    std::string thirty;
    for (int i = 1; i <= 30; ++i)
        thirty += "old " + std::to_string(i) + "\n";
    std::string last_of_thirty;
    for (int i = 9; i <= 30; ++i)
        last_of_thirty += "old " + std::to_string(i) + "\n";

    const Case cases[] = {
        {"empty file", "", ""},
        {"fresh header", "\n===== 42 =====\n", "\n===== 42 ====="},
        {"earlier runs first, then this run's header", thirty + "\n===== 42 =====\n",
         last_of_thirty + "\n===== 42 ====="},
        {"two final line feeds end the tail with one", "a\nb\n\n", "a\nb\n"},
        {"no final line feed", "a\r\nb", "a\nb"},
        // Bytes from another writer or an older log: replaced as the pumps replace them, and
        // the lines after them still reach the tail.
        {"reads on past a line that is not UTF-8", thirty + "bad \xFF\n" + "after\n",
         [&] {
             std::string t;
             for (int i = 9; i <= 30; ++i)
                 t += "old " + std::to_string(i) + "\n";
             return t + "bad \uFFFD\nafter";
         }()},
        {"a foreign line before this run's lines",
         "\n===== 41 =====\nold \xE9\n\n===== 42 =====\n[server] one\n[server!] two\n[server] three\n",
         "\n===== 41 =====\nold \uFFFD\n\n===== 42 =====\n[server] one\n[server!] two\n[server] three"},
        {"Latin-1 and GBK lines, a cut character at the end",
         "caf\xE9\r\n\xD6\xD0\xCE\xC4\nok\nlast \xE4\xB8",
         "caf\uFFFD\n\uFFFD\uFFFD\uFFFD\uFFFD\nok\nlast \uFFFD"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(m_log);
        write_log(c.content);
        EXPECT_EQ(read_log_tail(m_log), c.tail) << c.name;
    }
    EXPECT_EQ(read_log_tail((m_root / "none.log").string()), "");
}

TEST_F(LogFiles, TailOfALargeFileReadsAcrossBufferBoundaries) {
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += "line number " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 37), '.') + "\n";
    write_log(content);
    std::string tail = read_log_tail(m_log);
    EXPECT_TRUE(tail.starts_with("line number 4976 ")) << tail.substr(0, 40);
    EXPECT_TRUE(tail.ends_with("line number 4999 " + std::string(4999 % 37, '.')));
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 23);
}

} // namespace
} // namespace tarnwick
