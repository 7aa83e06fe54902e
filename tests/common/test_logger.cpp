// The logger facade: raw and formatted delivery, level names, failures of sinks, ordering
// across threads and the closing line at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/logger.h"
#include "support/recording_sink.h"

namespace {

// The logger is one instance for the whole process, so a sink left attached by one test would go
// on receiving the entries of the next. Detaching in both SetUp and TearDown lets each test start
// with no sinks and leave none behind, even when an ASSERT ended it early.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setenv alone does not change the locale of a running program. The setlocale call on the
        // next line applies it at once, while the variable is what child processes or a later
        // setlocale with an empty name would read.
        setenv("LC_TIME", "C", 1);
        std::setlocale(LC_TIME, "C");
        logger::Logger::instance().detachAll();
    }
    void TearDown() override { logger::Logger::instance().detachAll(); }
};

// Fails on each write, so a test can follow where the exception goes: out of log() to the caller
// during normal use, but not out of the process at exit.
class ThrowingSink : public logger::LogTo {
public:
    void write(int, const std::string&) override { throw std::runtime_error("sink broke"); }
    bool wantsFormatted() override { return false; }
};

TEST_F(LoggerTest, EntriesWithoutASinkAreDroppedNotKeptForALaterOne) {
    auto& log = logger::Logger::instance();
    log.log(3, "nobody listens");
    auto lines = std::make_shared<RecordedLines>();
    log.attach(std::make_unique<RecordingSink>(lines, false));
    log.log(6, "heard");
    EXPECT_EQ(lines->snapshot(), (std::vector<std::pair<int, std::string>>{{6, "heard"}}));
}

TEST_F(LoggerTest, DetachRemovesOnlyThatSink) {
    auto& log = logger::Logger::instance();
    auto kept = std::make_shared<RecordedLines>();
    auto dropped = std::make_shared<RecordedLines>();
    log.attach(std::make_unique<RecordingSink>(kept, false));
    auto sink = std::make_unique<RecordingSink>(dropped, false);
    // The address is taken before the move, because the unique_ptr is null afterwards. The test
    // uses it only to name the sink and never dereferences it, since the sink may be gone after
    // the first detach.
    const logger::LogTo* handle = sink.get();
    log.attach(std::move(sink));
    log.detach(handle);
    log.detach(handle);  // no longer attached: nothing happens
    log.log(6, "after");
    EXPECT_EQ(kept->snapshot().size(), 1u);
    // The test holds its own share of the recorded lines, so they can still be read after the sink
    // that filled them was detached.
    EXPECT_TRUE(dropped->snapshot().empty());
}

TEST_F(LoggerTest, RawAndFormattedSinksGetTheSameEntry) {
    auto raw = std::make_shared<RecordedLines>();
    auto formatted = std::make_shared<RecordedLines>();
    auto& log = logger::Logger::instance();
    log.attach(std::make_unique<RecordingSink>(raw, false));
    log.attach(nullptr);  // null entries are skipped
    log.attach(std::make_unique<RecordingSink>(formatted, true));

    log.log(3, "Failed to save configuration");

    // ASSERT rather than EXPECT: indexing lines[0] of an empty vector would be undefined, so the
    // test must stop here when nothing arrived.
    ASSERT_EQ(raw->lines.size(), 1u);
    EXPECT_EQ(raw->lines[0], std::make_pair(3, std::string("Failed to save configuration")));
    ASSERT_EQ(formatted->lines.size(), 1u);
    EXPECT_EQ(formatted->lines[0].first, 3);
    // regex_match has to cover the whole text, so an extra prefix or a trailing line end would
    // fail too. The time differs on each run, hence a pattern instead of a fixed string.
    EXPECT_TRUE(
        std::regex_match(formatted->lines[0].second,
                         std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[ERROR\] Failed to save configuration)")))
        << formatted->lines[0].second;
}

TEST_F(LoggerTest, LevelNames) {
    // 9 and -1 lie above and below the other levels tested, and both come out as TEST, so a number
    // outside the named ones still yields a usable line.
    const std::pair<int, const char*> cases[] = {{0, "FATAL"}, {3, "ERROR"}, {4, "WARNING"}, {6, "INFO"},
                                                 {7, "DEBUG"}, {9, "TEST"},  {-1, "TEST"}};
    for (const auto& [level, name] : cases) {
        const std::string line = logger::Logger::instance().formatMessage(level, "x");
        // The blank, both brackets and the text are searched together, so a name that is merely
        // part of a longer one does not pass. Level 3 needs " [ERROR] x" somewhere in the line;
        // the time in front is not checked here.
        EXPECT_NE(line.find(std::string(" [") + name + "] x"), std::string::npos) << level << ": " << line;
    }
}

TEST_F(LoggerTest, ThrowingSinkReachesTheCallerAndReleasesTheMutex) {
    auto& log = logger::Logger::instance();
    log.attach(std::make_unique<ThrowingSink>());
    EXPECT_THROW(log.log(3, "first"), std::runtime_error);
    // A second entry only gets this far when the mutex was released by the first.
    EXPECT_THROW(log.log(3, "second"), std::runtime_error);
}

TEST_F(LoggerTest, EntriesReachEverySinkInOneOrder) {
    auto first = std::make_shared<RecordedLines>();
    auto second = std::make_shared<RecordedLines>();
    auto& log = logger::Logger::instance();
    log.attach(std::make_unique<RecordingSink>(first, false));
    log.attach(std::make_unique<RecordingSink>(second, false));

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while earlier threads are already
        // running. The logger can be captured by reference, as the threads are joined before this
        // scope ends.
        threads.emplace_back([t, &log] {
            for (int i = 0; i < 1000; ++i) {
                log.log(7, "thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& t : threads) {
        // All writers must have ended before the vectors are read below without a snapshot.
        // Destroying a thread that was not joined would also terminate the program.
        t.join();
    }
    ASSERT_EQ(first->lines.size(), 8000u);
    // How the 8 x 1000 entries interleave differs from run to run, so no fixed order can be
    // expected. The two recordings are compared with each other instead: they match only when both
    // sinks got the entries in the same sequence.
    EXPECT_EQ(first->lines, second->lines);
}

// A sink that writes each entry to a pipe, to see what the logger sends at process exit.
class PipeSink : public logger::LogTo {
public:
    PipeSink(int fd, bool formatted) : m_fd(fd), m_formatted(formatted) {}
    void write(int level, const std::string& text) override {
        // The level goes in front of the text so that the reader of the pipe can check both: level
        // 7 with "LOGGER CLOSED" becomes "7|LOGGER CLOSED" and a line end.
        const std::string line = std::to_string(level) + "|" + text + "\n";
        ssize_t ignored = ::write(m_fd, line.data(), line.size());
        (void)ignored;
    }
    bool wantsFormatted() override { return m_formatted; }

private:
    int m_fd;
    bool m_formatted;
};

// Runs a child that attaches the sinks (given the pipe's write end) and exits normally, so the
// static destructors run; returns what reached the pipe and the child's wait status.
template <typename Attach>
std::string outputAtExit(Attach attach, int& status) {
    int fds[2];
    // status keeps the caller's value on this path, so it is the returned text, unlike any
    // expected output, that makes the test fail.
    if (pipe(fds) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        attach(fds[1]);
        // std::exit runs the destructors of static objects, which is where the closing line comes
        // from. _exit would skip them and leave the pipe empty.
        std::exit(0);
    }
    // read reports the end of the data only once every write end is closed. With the parent's copy
    // still open, the loop below would wait forever after the child had gone.
    close(fds[1]);
    std::string received;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) {
        received.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Read as a wait status, -1 is not a normal exit, so a failing waitpid cannot pass for exit
    // code 0. The wait comes after the pipe is drained, because a child blocked on a full pipe
    // would never end.
    status = -1;
    waitpid(child, &status, 0);
    return received;
}

TEST_F(LoggerTest, ClosingLineReachesEverySinkRawAtExit) {
    int status = 0;
    const std::string received = outputAtExit(
        [](int fd) {
            // This sink asks for formatted text, yet the expected output holds two identical bare
            // lines: the closing line carries no time or level name for either kind of sink.
            logger::Logger::instance().attach(std::make_unique<PipeSink>(fd, true));
            logger::Logger::instance().attach(std::make_unique<PipeSink>(fd, false));
        },
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received, "7|LOGGER CLOSED\n7|LOGGER CLOSED\n");
}

// Regression: a sink that threw during the logger's destruction aborted the process at exit.
TEST_F(LoggerTest, ASinkThrowingAtExitLosesOnlyItsClosingLine) {
    int status = 0;
    const std::string received = outputAtExit(
        [](int fd) {
            // Attached ahead of the pipe sink, so that the failure of one sink is shown not to
            // cost the next one its line.
            logger::Logger::instance().attach(std::make_unique<ThrowingSink>());
            logger::Logger::instance().attach(std::make_unique<PipeSink>(fd, false));
        },
        status);
    // An exception leaving a destructor during exit would call std::terminate and end the child by
    // a signal, which WIFEXITED reports as false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(received, "7|LOGGER CLOSED\n");
}

}  // namespace
