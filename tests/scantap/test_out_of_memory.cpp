// libScanTap when memory runs out: this program replaces the global allocator with one that can
// be told to fail, so the driver's constructor and the deny at stop meet a real std::bad_alloc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "driver_test_access.h"
#include "fake_client.h"
#include "scantap/event_batch.h"
#include "scantap/notify_events_queue.h"
#include "scantap/realtime_drvr_imp.h"
#include "support/descriptors.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {
std::atomic<bool> g_failEveryAllocation{false};
std::atomic<int> g_allocationsBeforeOneFails{-1};  // -1: none fails

bool allocationFails() {
    if (g_failEveryAllocation.load(std::memory_order_relaxed)) {
        return true;
    }
    int left = g_allocationsBeforeOneFails.load();
    while (left >= 0) {
        if (g_allocationsBeforeOneFails.compare_exchange_weak(left, left - 1)) {
            return left == 0;
        }
    }
    return false;
}
}  // namespace

// The replacement pair takes its memory from malloc and gives it back with free; g++ sees only
// the new-expression and free, and would warn of a mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (allocationFails()) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using realtime::FanotifyEvent;
using realtime::RealTimeDrvrImp;

// Regression: an exception from the driver's constructor crossed into the host.
TEST(OutOfMemory, GetScanTapReturnsNullWithAnErrorWhenTheDriverCannotBeBuilt) {
    LogCapture log;
    FakeClient client;
    IRealTimeDrvr* driver = reinterpret_cast<IRealTimeDrvr*>(1);
    g_allocationsBeforeOneFails = 1;  // the driver's own memory, then the first inside it
    EXPECT_NO_THROW(driver = getScanTap(&client));
    g_allocationsBeforeOneFails = -1;
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(log.starting("[RT] Could not create the driver: ").size(), 1u);
    IRealTimeDrvr* later = getScanTap(&client);
    EXPECT_NE(later, nullptr) << "a later call builds the driver";
    releaseRealTimeDrvr();
}

// Regression: taking the parked events at stop allocated a list; without memory the events were
// never answered, and closing the group let their opens through.
TEST(OutOfMemory, DeinitStillAnswersEveryParkedEvent) {
    LogCapture log;
    TempDir dir;
    FakeClient client;
    RealTimeDrvrImp driver(client);
    realtime::DriverTestAccess::startProcessorOnly(driver);
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.write("infected-" + std::to_string(i));
        client.answer(path, {false, false, true});
        fds.push_back(realtime::DriverTestAccess::pushOpenedFile(driver, path, i + 1).fd);
    }
    ASSERT_TRUE(log.waitFor("[RT][SE] [infected]", 3));
    g_failEveryAllocation = true;
    driver.deinit();
    g_failEveryAllocation = false;
    for (int fd : fds) {
        EXPECT_FALSE(isOpenDescriptor(fd)) << "parked event " << fd << " was never answered";
    }
}

// An event that cannot be queued is answered by the reader; a half-added one would be answered
// a second time by the processor, on a descriptor number that may belong to another file by then.
TEST(OutOfMemory, AnAddThatFailsLeavesTheBatchAsItWas) {
    const std::string longPath = "/a/path/longer/than/any/short/string/buffer";
    for (int failing = 0; failing < 3; ++failing) {  // the paths, their starts, the events
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        realtime::EventBatch batch;
        FanotifyEvent event;
        event.num = 7;
        g_allocationsBeforeOneFails = failing;
        EXPECT_THROW(batch.add(event, longPath.c_str()), std::bad_alloc);
        g_allocationsBeforeOneFails = -1;
        EXPECT_TRUE(batch.empty());
        event.num = 8;
        batch.add(event, "/x");
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch.event(0).num, 8);
        EXPECT_STREQ(batch.path(0), "/x");
    }
}

// Handing events over once the queue's and the processor's batches have grown to the usual run
// costs no allocation, so it cannot fail for want of memory either.
TEST(OutOfMemory, AWarmedQueueHandsEventsOverWithoutAllocating) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back("/watched/folder/a-file-named-" + std::to_string(i));
    }
    realtime::NotifyEventsQueue queue;
    realtime::EventBatch taken;
    auto handOver = [&](int64_t firstNum) {
        for (size_t i = 0; i < paths.size(); ++i) {
            FanotifyEvent event;
            event.num = firstNum + static_cast<int64_t>(i);
            queue.push(event, i % 2 == 0 ? paths[i].c_str() : nullptr);
        }
        queue.waitTakeAll(taken);
    };
    handOver(0);
    handOver(10);  // both batches have now held a run of eight
    g_failEveryAllocation = true;
    bool threw = false;
    try {
        handOver(20);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    g_failEveryAllocation = false;
    ASSERT_FALSE(threw);
    ASSERT_EQ(taken.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(taken.event(i).num, static_cast<int64_t>(20 + i));
        if (i % 2 == 0) {
            EXPECT_EQ(std::string(taken.path(i)), paths[i]);
        } else {
            EXPECT_EQ(taken.path(i), nullptr) << "pushed without a path";
        }
    }
}

}  // namespace
