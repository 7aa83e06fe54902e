// libScanTap's boundary as a host sees it: the library is loaded with dlopen and driven through
// the host's own copy of the interface declarations; its lines reach the host's logger.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "private_namespace.h"
#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"
#include "support/descriptors.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using scantap_host::ScanTapLibrary;
using scantap_host::ScriptedClient;

// Checks what init, deinit and release return and log, and counts threads and descriptors to see
// that a released driver leaves none behind. The tests obtain the driver from getScanTap and may
// leave it running: TearDown releases it and compares the open descriptors with the count taken in
// SetUp. The driver's threads are followed through the lines they log, so the order of those lines
// stands for the order of the shutdown.
size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

class HostBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_PRIVATE_MOUNT_NAMESPACE();  // init marks every suitable mount
        ASSERT_TRUE(library.ok()) << library.error();
        descriptorsAtStart = openDescriptorCount();
    }
    void TearDown() override {
        // Replies go to the driver, so they are ended before it is released. The release does
        // nothing when the test has already released it.
        a.stopReplies();
        b.stopReplies();
        library.releaseRealTimeDrvr();
        // Zero means SetUp ended before counting, through a skip or a failed load, so there is
        // nothing to compare with.
        if (descriptorsAtStart != 0) {
            EXPECT_EQ(openDescriptorCount(), descriptorsAtStart) << "the driver left a descriptor open";
        }
    }

    size_t descriptorsAtStart = 0;

    LogCapture log;
    // Declared after the log and before the clients, so the clients are destroyed first and the
    // log last.
    ScanTapLibrary library{scantap_host::builtLibraryPath()};
    ScriptedClient a;
    ScriptedClient b;
};

TEST_F(HostBoundary, OneDriverPerProcessWhateverTheClient) {
    // A client is needed only to create the driver: null yields null here, but returns the
    // existing driver further down.
    EXPECT_EQ(library.getScanTap(nullptr), nullptr);
    IRealTimeDrvr* driver = library.getScanTap(&a);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(library.getScanTap(&b), driver);
    EXPECT_EQ(library.getScanTap(nullptr), driver);
    library.releaseRealTimeDrvr();
    library.releaseRealTimeDrvr();  // no driver: nothing happens
    // A new driver may land at the old one's address, so the two pointers are not compared.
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
    // Gives a second scanning thread, had one been started, time to log its own RUNNING line.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count("[RT][SE] RUNNING"), 1u);

    // Stopped during the reader's start-up delay: it still opens and marks, then stops.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(driver->deinit(), 0);
    // The start-up delay is five seconds and little more than 50 ms of it has passed, so deinit
    // waits out nearly all the rest; four seconds leaves a margin.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 4s);
    const auto lines = log.texts();
    // A line that was not logged gives lines.size(), which is less than no other index. The four
    // comparisons therefore prove presence as well as order: without the reader's STOP, its index
    // could not be below that of the line after it.
    auto at = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    EXPECT_LT(at("[RT][SER] Fanotify open and mark."), at("[RT][SER] RUNNING"));
    EXPECT_LT(at("[RT][SER] RUNNING"), at("[RT][SER] STOP"));
    EXPECT_LT(at("[RT][SER] STOP"), at("[RT][SE] STOP"));
    EXPECT_LT(at("[RT][SE] STOP"), static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_EQ(log.count("[RT] DEINIT"), 1u);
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
    // Makes sure that the release meets a thread already at work.
    ASSERT_TRUE(log.waitFor("[RT][SE] RUNNING"));
    library.releaseRealTimeDrvr();
    EXPECT_EQ(log.count("[RT][SE] STOP"), 1u);
    // Equality holds only if the driver's threads have ended by the time release returns, not
    // merely been told to stop.
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(HostBoundary, InitFailsWhenTheMountTableCannotBeRead) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes its own namespace, makes the mounts private and only then covers /proc;
    // otherwise the tmpfs could spread to the parent's namespace. It leaves through _exit, so it
    // runs neither TearDown nor the remaining tests.
    if (child == 0) {
        // A namespace of the child's own where /proc holds no mount table.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            // Status 10 means the namespace could not be prepared, and 11 below that the driver
            // behaved otherwise than expected.
            _exit(10);
        }
        IRealTimeDrvr* driver = library.getScanTap(&a);
        const int initResult = driver->init();
        const int deinitResult = driver->deinit();
        const bool warned = log.count("[RT] Could not get initially mounted FS") == 1;
        // The bare word matches the RUNNING line of the reader and of the scanning thread alike.
        const bool nothingStarted = log.count("RUNNING") == 0;
        _exit(initResult == -1 && deinitResult == 0 && warned && nothingStarted ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
