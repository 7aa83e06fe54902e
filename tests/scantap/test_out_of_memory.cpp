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

}  // namespace
