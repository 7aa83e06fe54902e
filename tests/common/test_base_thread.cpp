// The thread base: lifecycle, stop and join rules, names, exceptions from run().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/base_thread.h"
#include "support/eventually.h"
#include "support/recording_sink.h"

namespace {

using namespace std::chrono_literals;

// Counts run() calls; returns `keepGoing` and optionally throws on the first call.
class ProbeThread : public runnable::IBaseThread {
public:
    explicit ProbeThread(bool keepGoing = true, bool throwFirst = false)
        : m_keepGoing(keepGoing), m_throwFirst(throwFirst) {}
    ~ProbeThread() override { stopAndJoin(); }

    std::atomic<int> calls{0};

protected:
    bool run() override {
        ++calls;
        if (m_throwFirst) {
            throw std::runtime_error("run broke");
        }
        return m_keepGoing;
    }

private:
    bool m_keepGoing;
    bool m_throwFirst;
};

TEST(BaseThread, StopBeforeStartRunsNothing) {
    ProbeThread t;
    t.stop();
    t.start();
    t.join();
    EXPECT_EQ(t.calls.load(), 0);
    EXPECT_EQ(t.state(), runnable::IBaseThread::State::Finished);
}

TEST(BaseThread, RunReturningFalseEndsAfterOneCycle) {
    ProbeThread t(false);
    t.start();
    t.join();
    EXPECT_EQ(t.calls.load(), 1);
    EXPECT_FALSE(t.isRunning());
}

TEST(BaseThread, StartedThreadCountsAsRunningAtOnce) {
    ProbeThread t;
    EXPECT_EQ(t.state(), runnable::IBaseThread::State::NotStarted);
    t.start();
    EXPECT_TRUE(t.isRunning());  // not taken for a dead thread before its loop begins
    t.start();                   // a second start only wakes it
    ASSERT_TRUE(eventually([&] { return t.calls.load() >= 3; }));
    t.stop();
    t.join();
    EXPECT_FALSE(t.isRunning());
}

TEST(BaseThread, StopWhileWaitingEndsPromptlyAfterAtMostOneMoreCycle) {
    ProbeThread t;
    t.start();
    ASSERT_TRUE(eventually([&] { return t.calls.load() >= 1; }));
    t.stop();
    const int atStop = t.calls.load();
    t.join();
    EXPECT_LE(t.calls.load(), atStop + 1);
}

TEST(BaseThread, JoinWithoutStartReturnsAndConcurrentJoinsAreSafe) {
    ProbeThread never;
    never.join();

    ProbeThread t(false);
    t.start();
    std::thread a([&] { t.join(); });
    std::thread b([&] { t.join(); });
    a.join();
    b.join();
    EXPECT_EQ(t.calls.load(), 1);
}

TEST(BaseThread, ConcurrentFirstStartsCreateOneThread) {
    for (int round = 0; round < 20; ++round) {
        ProbeThread t(false);
        std::thread a([&] { t.start(); });
        std::thread b([&] { t.start(); });
        a.join();
        b.join();
        t.join();
        EXPECT_EQ(t.calls.load(), 1);
    }
}

// A thread whose run() joins itself must not deadlock or throw.
class SelfJoiningThread : public runnable::IBaseThread {
public:
    ~SelfJoiningThread() override { stopAndJoin(); }
    std::atomic<bool> done{false};

protected:
    bool run() override {
        join();
        done = true;
        return false;
    }
};

TEST(BaseThread, JoinFromTheThreadItselfReturns) {
    SelfJoiningThread t;
    t.start();
    t.join();
    EXPECT_TRUE(t.done.load());
}

TEST(BaseThread, ExceptionFromRunEndsOnlyThatThreadAndIsLogged) {
    auto lines = std::make_shared<RecordedLines>();
    logger::Logger::instance().attach(std::make_unique<RecordingSink>(lines, false));
    {
        ProbeThread t(true, true);
        t.setName("worker-1");
        t.start();
        t.join();
        EXPECT_EQ(t.calls.load(), 1);
        EXPECT_EQ(t.state(), runnable::IBaseThread::State::Finished);
    }
    logger::Logger::instance().detachAll();
    const auto received = lines->snapshot();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, logger::LEVEL_ERROR);
    EXPECT_NE(received[0].second.find("worker-1"), std::string::npos);
    EXPECT_NE(received[0].second.find("run broke"), std::string::npos);
}

TEST(BaseThread, NamesAreGeneratedAndEmptyNamesIgnored) {
    ProbeThread t;
    const std::string generated = t.name();
    EXPECT_FALSE(generated.empty());
    t.setName("");
    EXPECT_EQ(t.name(), generated);
    t.setName("renamed");
    EXPECT_EQ(t.name(), "renamed");

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            EXPECT_FALSE(t.name().empty());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        t.setName("name" + std::to_string(i));
    }
    stop = true;
    reader.join();
}

// Lets go of the last reference to itself inside run(), as a thread owned only by its own
// work does when it finishes.
class SelfReleasingThread : public runnable::IBaseThread {
public:
    explicit SelfReleasingThread(std::atomic<bool>& released) : m_released(released) {}
    ~SelfReleasingThread() override { stopAndJoin(); }
    std::shared_ptr<SelfReleasingThread> self;

protected:
    bool run() override {
        std::atomic<bool>& released = m_released;
        self.reset();  // the object is gone from here on
        released.store(true);
        return true;
    }

private:
    std::atomic<bool>& m_released;
};

TEST(BaseThread, LastOwnerLettingGoInsideRunLeavesTheThreadNothingFreedToTouch) {
    // AddressSanitizer reports the use after free that the thread's loop once made here.
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> released{false};
        auto thread = std::make_shared<SelfReleasingThread>(released);
        thread->self = thread;
        thread->start();
        thread.reset();
        ASSERT_TRUE(eventually([&] { return released.load(); }, 5s));
        std::this_thread::sleep_for(20ms);  // the thread's last steps after run()
    }
}

}  // namespace
