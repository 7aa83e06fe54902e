// libScanTap's boundary as a host sees it: the library is loaded with dlopen and driven through
// the host's own copy of the interface declarations; its lines reach the host's logger.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "log_capture.h"
#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"

namespace {

using namespace std::chrono_literals;
using scantap_host::ScanTapLibrary;
using scantap_host::ScriptedClient;

size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

class HostBoundary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }
    void TearDown() override {
        a.stopReplies();
        b.stopReplies();
        library.releaseRealTimeDrvr();
    }

    LogCapture log;
    ScanTapLibrary library{scantap_host::builtLibraryPath()};
    ScriptedClient a;
    ScriptedClient b;
};

TEST_F(HostBoundary, OneDriverPerProcessWhateverTheClient) {
    EXPECT_EQ(library.getScanTap(nullptr), nullptr);
    IRealTimeDrvr* driver = library.getScanTap(&a);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(library.getScanTap(&b), driver);
    EXPECT_EQ(library.getScanTap(nullptr), driver);
    library.releaseRealTimeDrvr();
    library.releaseRealTimeDrvr();  // no driver: nothing happens
    IRealTimeDrvr* fresh = library.getScanTap(&b);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->init(), 0);
    EXPECT_EQ(fresh->deinit(), 0);
    EXPECT_TRUE(log.texts().size() > 0) << "the library logs into the host's sinks";
}

TEST_F(HostBoundary, EverySlotOfTheDriverAnswersAsDeclared) {
    IRealTimeDrvr* driver = library.getScanTap(&a);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->initTrusted(), 0);
    EXPECT_EQ(driver->deinitTrusted(), 0);
    driver->reply("/not/running", IRealTimeDrvr::Deny);
    EXPECT_TRUE(log.texts().empty());

    EXPECT_EQ(driver->init(), 0);
    EXPECT_EQ(log.texts().front(), "[RT] INIT");
    ASSERT_TRUE(log.waitFor("[RT][SE] RUNNING"));
    EXPECT_EQ(driver->init(), 0) << "a second init while running returns at once";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count("[RT][SE] RUNNING"), 1u);

    EXPECT_EQ(driver->deinit(), 0);
    EXPECT_EQ(log.count("[RT] DEINIT"), 1u);
    EXPECT_EQ(log.count("[RT][SE] STOP"), 1u);
    EXPECT_EQ(driver->deinit(), 0);
    EXPECT_EQ(driver->init(), 0) << "a stopped driver starts again";
    EXPECT_EQ(driver->deinit(), 0);
}

// Regression: releasing a running driver left its threads running on freed memory and the
// group open; release now stops it first.
TEST_F(HostBoundary, ReleaseWithoutDeinitStopsEverythingFirst) {
    const size_t threadsBefore = threadCount();
    IRealTimeDrvr* driver = library.getScanTap(&a);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->init(), 0);
    ASSERT_TRUE(log.waitFor("[RT][SE] RUNNING"));
    library.releaseRealTimeDrvr();
    EXPECT_EQ(log.count("[RT][SE] STOP"), 1u);
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
