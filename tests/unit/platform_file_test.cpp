// Appending to a log that is a FIFO: the open never waits for a reader, and once one reads,
// every byte arrives however slowly it reads.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FifoLog : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("tw-platform-file-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_fifo = (m_root / "server.log").string();
        ASSERT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path m_root;
    std::string m_fifo;
};

TEST_F(FifoLog, NobodyReadingFailsAtOnce) {
    auto opened = platform::open_append(m_fifo);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, ENXIO);
}

TEST_F(FifoLog, ASlowReaderGetsEveryByteOfAWriteLargerThanThePipe) {
    // The reader's end is opened first (without waiting for a writer) and read, blocking and a
    // little at a time, once the log is open: before that it would read the end at once.
    const int reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    auto log = platform::open_append(m_fifo);
    ASSERT_TRUE(log) << log.error().describe();
    std::string received;
    std::thread reading([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::string record;
    for (int i = 0; record.size() < 1024 * 1024; ++i)
        record += "[server] line " + std::to_string(i) + "\n";
    EXPECT_TRUE(platform::write_all(*log, record));
    log->reset(); // closed: the reader sees the end
    reading.join();
    ::close(reader);
    EXPECT_EQ(received.size(), record.size());
    EXPECT_TRUE(received == record);
}

} // namespace
