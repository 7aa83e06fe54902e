// The worker thread base: start rules, restart, join, names, exceptions, creation failure.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "scantap/vex_base_thread.h"
#include "support/eventually.h"
#include "threadless_child.h"

namespace {

using namespace std::chrono_literals;

// run() counts its calls, reports its thread id and waits until released (or throws).
class ProbeThread : public VexBaseThread {
public:
    explicit ProbeThread(const std::string& name = "") {
        if (!name.empty()) {
            setName(name);
        }
    }
    ~ProbeThread() override {
        release();
        join();
    }

    void release() { released = true; }

    std::atomic<int> runs{0};
    std::atomic<bool> released{false};
    std::atomic<bool> throwInRun{false};
    std::atomic<pid_t> tid{0};

protected:
    void run() override {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        ++runs;
        if (throwInRun) {
            throw std::runtime_error("body failed");
        }
        eventually([this] { return released.load(); }, 10s);
    }
};

TEST(VexBaseThread, SecondStartWhileRunningIsIgnored) {
    ProbeThread t;
    t.start(false);
    EXPECT_TRUE(t.isRunning());
    t.start(false);
    ASSERT_TRUE(eventually([&] { return t.runs == 1; }));
    t.release();
    t.join();
    EXPECT_EQ(t.runs, 1);
    EXPECT_FALSE(t.isRunning());
}

TEST(VexBaseThread, RestartsAfterTheBodyReturnedWithoutAJoin) {
    ProbeThread t;
    t.release();
    t.start(false);
    ASSERT_TRUE(eventually([&] { return t.runs == 1 && !t.isRunning(); }));
    t.start(false);  // the finished, unjoined thread is detached first
    ASSERT_TRUE(eventually([&] { return t.runs == 2 && !t.isRunning(); }));
}

TEST(VexBaseThread, StartWithJoinReturnsAfterTheBody) {
    ProbeThread t;
    t.release();
    t.start(true);
    EXPECT_EQ(t.runs, 1);
    EXPECT_FALSE(t.isRunning());
}

// Leaves its thread to the base: no stop and no join of its own, so destroying it runs only the
// base's clean-up.
class UnjoinedThread : public VexBaseThread {
public:
    std::atomic<pid_t> tid{0};

protected:
    void run() override { tid = static_cast<pid_t>(syscall(SYS_gettid)); }
};

TEST(VexBaseThread, JoinWithoutAThreadReturnsAndTheBaseDetachesAFinishedUnjoinedThread) {
    UnjoinedThread never;
    never.join();  // nothing was started: returns at once
    EXPECT_FALSE(never.isRunning());

    auto finished = std::make_unique<UnjoinedThread>();
    finished->start(false);
    ASSERT_TRUE(eventually([&] { return finished->tid != 0 && !finished->isRunning(); }));
    const std::string task = "/proc/self/task/" + std::to_string(finished->tid.load());
    // Still joinable here: a std::thread destroyed so would end the whole process.
    finished.reset();
    EXPECT_TRUE(eventually([&] { return access(task.c_str(), F_OK) != 0; })) << "the thread has ended";
}

TEST(VexBaseThread, ExceptionFromTheBodyIsContained) {
    ProbeThread t;
    t.throwInRun = true;
    t.start(false);
    ASSERT_TRUE(eventually([&] { return t.runs == 1 && !t.isRunning(); }));
    t.throwInRun = false;
    t.release();
    t.start(true);
    EXPECT_EQ(t.runs, 2);
}

std::string commOf(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(VexBaseThread, ShortNamesAreAppliedLongOnesRefused) {
    ProbeThread shortName("scan-probe");
    shortName.start(false);
    ASSERT_TRUE(eventually([&] { return shortName.tid != 0; }));
    EXPECT_EQ(commOf(shortName.tid), "scan-probe");

    ProbeThread longName("ScanEventsProcessorThread");
    longName.start(false);
    ASSERT_TRUE(eventually([&] { return longName.tid != 0; }));
    const std::string inherited = commOf(static_cast<pid_t>(syscall(SYS_gettid)));
    EXPECT_EQ(commOf(longName.tid), inherited);
}

// Regression: naming an object whose thread had been joined renamed the calling thread instead.
TEST(VexBaseThread, NamingAJoinedThreadLeavesTheCallerAlone) {
    const pid_t caller = static_cast<pid_t>(syscall(SYS_gettid));
    const std::string before = commOf(caller);
    ProbeThread t;
    t.release();
    t.start(true);
    t.setName("renamed");
    EXPECT_EQ(commOf(caller), before);
}

// Regression: a failed thread creation left the running flag set, so the object could never
// be started again and the next start returned silently.
TEST(VexBaseThread, FailedCreationLeavesTheObjectStartable) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the child as another user";
    }
    // pthread_create fails in the child, at every start.
    const int exitCode = exitCodeWithoutThreads([] {
        ProbeThread t;
        t.release();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                t.start(false);
                return 11;  // creation did not fail at all, or the second start was swallowed
            } catch (const std::system_error&) {
            }
            if (t.isRunning()) {
                return 12;
            }
        }
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
