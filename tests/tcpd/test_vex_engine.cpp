// The engine binding in process, against the stand-in engine beside this test program: start-up
// order and results, the scanner's result codes and call order, and shutdown under a scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "daemon_harness.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "tcpd/vex_engine.h"

namespace {

using tcpd_test::Call;
using tcpd_test::readCallLog;

// Drives VexEngine directly and judges it by its return values and by the calls the engine logs.
// The environment carries the log path and the scripted failures, so a test sets its variables
// before Init. A test then takes the host through a HostLease and hands it to a SyncScanner. After
// each test the whole log is checked for contract breaches.
class VexEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TVL_STANDIN_LOG", m_log.c_str(), 1);
        // The environment belongs to the whole process, so a failure scripted by an earlier test
        // would otherwise still apply here.
        unsetenv("TVL_STANDIN_FAIL");
        unsetenv("TVL_STANDIN_START_RC");
    }
    void TearDown() override {
        EXPECT_EQ(tcpd_test::contractBreaches(calls()), std::vector<std::string>{});
        unsetenv("TVL_STANDIN_LOG");
    }
    std::vector<Call> calls() const { return readCallLog(m_log); }
    std::vector<std::string> ops() const { return tcpd_test::opsOf(calls()); }

    // Must stay declared before m_log, whose initialiser calls it.
    TempDir m_dir;
    const std::string m_log = m_dir.file("calls.log");
};

TEST_F(VexEngineTest, InitStartsTheHostFromTheProgramFolderAndShutdownStopsIt) {
    setenv("TVL_STANDIN_START_RC", "7", 1);
    std::string folder;
    ASSERT_TRUE(executableFolder(folder));
    VexEngine engine;
    EXPECT_EQ(engine.Init(), 7);  // Start's own non-negative result
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(cwd, folder);
    EXPECT_EQ(ops(), (std::vector<std::string>{"CreateInstance", "Initialize", "Start"}));
    EXPECT_EQ(calls()[1].get("folder"), folder);

    {
        // The inner scope ends the lease before Shutdown, which waits for a held host and would
        // otherwise wait on its own thread.
        VexEngine::HostLease lease(engine);
        EXPECT_NE(lease.host(), nullptr);
    }
    EXPECT_EQ(engine.Shutdown(), 0);
    EXPECT_EQ(engine.Shutdown(), 0);  // nothing left to stop
    const auto log = calls();
    EXPECT_EQ(log.back().op, "Uninitialize");
    EXPECT_EQ(log.back().get("arg"), "0");
    // Three start-up calls and one Uninitialize: the second Shutdown logged nothing.
    EXPECT_EQ(log.size(), 4u);

    // The library stays loaded; later scan commands get no host.
    VexEngine::HostLease lease(engine);
    VexEngine::SyncScanner scanner;
    EXPECT_EQ(lease.host(), nullptr);
    EXPECT_EQ(scanner.Init(lease.host()), VEX_E_POINTER);
}

TEST_F(VexEngineTest, StartFailureUninitialisesTheHostAndKeepsNone) {
    setenv("TVL_STANDIN_FAIL", "Start", 1);
    VexEngine engine;
    EXPECT_EQ(engine.Init(), VEX_E_FAIL);
    EXPECT_EQ(ops(), (std::vector<std::string>{"CreateInstance", "Initialize", "Start", "Uninitialize"}));
    VexEngine::HostLease lease(engine);
    EXPECT_EQ(lease.host(), nullptr);
    // Init has already uninitialised the host, so Shutdown succeeds without adding a fifth call.
    EXPECT_EQ(engine.Shutdown(), 0);
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(VexEngineTest, SyncScannerResultCodesAndCallOrder) {
    VexEngine engine;
    ASSERT_GE(engine.Init(), 0);
    VexEngine::HostLease lease(engine);
    const size_t before = calls().size();

    VexEngine::SyncScanner idle;
    ITarget* target = nullptr;
    EXPECT_EQ(idle.CreateTargetByPath("/etc/hostname", &target), VEX_E_FAIL);  // no factory
    // Any non-null address serves here, since the missing scanner is what fails the call; a null
    // target is reported as such even without a scanner.
    EXPECT_EQ(idle.ScanTarget(reinterpret_cast<ITarget*>(&idle), nullptr, nullptr), VEX_E_FAIL);
    EXPECT_EQ(idle.ScanTarget(nullptr, nullptr, nullptr), VEX_E_POINTER);
    EXPECT_EQ(idle.Shutdown(), 0);  // never started: no engine call
    EXPECT_EQ(calls().size(), before);

    VexEngine::SyncScanner scanner;
    // A refused null host leaves the scanner unused, so the next Init can still succeed.
    EXPECT_EQ(scanner.Init(nullptr), VEX_E_POINTER);
    ASSERT_GE(scanner.Init(lease.host()), 0);
    EXPECT_EQ(scanner.Init(lease.host()), VEX_E_FAIL);  // one scanner at a time
    EXPECT_EQ(scanner.CreateTargetByPath(nullptr, &target), VEX_E_POINTER);
    EXPECT_EQ(scanner.CreateTargetByPath("/etc/hostname", nullptr), VEX_E_POINTER);
    // Of the three failing calls only this one reaches the engine, hence the single
    // CreateTargetByPath in the log below.
    EXPECT_EQ(scanner.CreateTargetByPath("/nonexistent/file", &target), VEX_E_FAIL);
    EXPECT_EQ(scanner.Shutdown(), 0);
    EXPECT_EQ(scanner.Shutdown(), 0);

    std::vector<std::string> scannerOps;
    const auto log = calls();
    for (size_t i = before; i < log.size(); ++i) {
        scannerOps.push_back(log[i].op);
    }
    EXPECT_EQ(scannerOps, (std::vector<std::string>{"CreateScanner", "QueryComponent", "CreateTargetByPath", "Stop",
                                                    "Close", "Release"}));
    // Entry before is CreateScanner and before + 1 is QueryComponent; the scanner named there must
    // be the one released last.
    EXPECT_EQ(log[before + 1].get("id"), "0x20001");
    EXPECT_EQ(log.back().get("scanner"), log[before + 1].get("scanner"));
}

TEST_F(VexEngineTest, ComponentQueryFailureKeepsNothing) {
    setenv("TVL_STANDIN_FAIL", "QueryComponent", 1);
    VexEngine engine;
    ASSERT_GE(engine.Init(), 0);
    VexEngine::HostLease lease(engine);
    VexEngine::SyncScanner scanner;
    // The query fails after the scanner was created, so Init itself has to release it.
    EXPECT_EQ(scanner.Init(lease.host()), VEX_E_FAIL);
    const size_t after = calls().size();
    EXPECT_EQ(calls().back().op, "Release");  // given back at once
    ITarget* target = nullptr;
    EXPECT_EQ(scanner.CreateTargetByPath("/etc/hostname", &target), VEX_E_FAIL);
    EXPECT_EQ(scanner.Shutdown(), 0);
    EXPECT_EQ(calls().size(), after);
}

TEST_F(VexEngineTest, ShutdownWaitsForTheScanThatHoldsTheHost) {
    VexEngine engine;
    ASSERT_GE(engine.Init(), 0);
    std::atomic<bool> leased{false};
    std::atomic<bool> released{false};
    std::thread scan([&] {
        VexEngine::HostLease lease(engine);
        VexEngine::SyncScanner scanner;
        EXPECT_GE(scanner.Init(lease.host()), 0);
        // Set only once the scanner is running, so the main thread cannot shut the engine down
        // before the host is held.
        leased = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scanner.Shutdown();
        // Set while the lease is still held: a Shutdown that waits for the lease cannot return
        // before this is true.
        released = true;
    });
    // Not an ASSERT, because returning before the join would destroy a running thread.
    EXPECT_TRUE(eventually([&] { return leased.load(); }));
    engine.Shutdown();
    EXPECT_TRUE(released);
    scan.join();
    const auto log = calls();
    EXPECT_EQ(log.back().op, "Uninitialize");
    EXPECT_EQ(log.back().get("alive"), "0");
}

}  // namespace
