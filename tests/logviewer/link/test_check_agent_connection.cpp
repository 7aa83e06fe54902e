// The reconnect watchdog against the fake agent on the agent's own socket path (inside a private
// mount namespace): when it connects, that it stays quiet while connected, reconnects after a
// drop, and that a stop always ends promptly.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/ipc_names.h"
#include "ipc/ipc_module.h"
#include "link_test_support.h"
#include "logviewer/link/check_agent_connection.h"
#include "support/own_process.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<RecordingWindow>();
        m_watchdog = std::make_unique<CCheckAgentConnection>();
        QObject::connect(m_window.get(), &RecordingWindow::sig_needReconnect, m_watchdog.get(),
                         &CCheckAgentConnection::needReconnect);
        m_agent = startAgent(ipc::TVL_AGENT_IPC_NAME);
        ASSERT_TRUE(m_agent);
    }
    void TearDown() override {
        m_watchdog->shutdown();
        IPCModule::Instance()->closeConnection(ipc::agentIPCName);
        m_agent.reset();
        pumpFor(50ms);
        m_watchdog.reset();
        m_window.reset();
    }

    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<CCheckAgentConnection> m_watchdog;
    std::unique_ptr<FakeAgentProcess> m_agent;
};

TEST_F(WatchdogTest, FirstAttemptComesAfterOnePeriodAndNoneFollowWhileConnected) {
    const auto started = Clock::now();
    m_watchdog->startIPC();
    ASSERT_FALSE(pumpForLine(*m_agent, "connected", 5s).empty());
    EXPECT_GE(Clock::now() - started, 1900ms);
    ASSERT_TRUE(pumpUntil([&] { return m_window->agentConnected.load(); }));
    // Two further periods with the agent connected: no new attempt.
    EXPECT_TRUE(pumpForLine(*m_agent, "connected", 4500ms).empty());
    EXPECT_TRUE(IPCModule::Instance()->isConnectionAlive(ipc::agentIPCName));
}

TEST_F(WatchdogTest, ReconnectsWithinAboutOnePeriodAfterTheAgentDropped) {
    m_watchdog->startIPC();
    ASSERT_FALSE(pumpForLine(*m_agent, "connected", 5s).empty());
    ASSERT_TRUE(pumpUntil([&] { return m_window->agentConnected.load(); }));
    m_agent->send("drop");
    ASSERT_TRUE(pumpUntil([&] { return m_window->statuses.size() == 2; }));
    const auto dropped = Clock::now();
    ASSERT_FALSE(pumpForLine(*m_agent, "connected", 4s).empty());
    EXPECT_LE(Clock::now() - dropped, 3500ms);  // one period, and slack for a loaded machine
    EXPECT_EQ("handshake LogViwerClient", pumpForLine(*m_agent, "handshake"));
    EXPECT_TRUE(pumpUntil([&] { return m_window->agentConnected.load(); }));
}

TEST_F(WatchdogTest, NoAttemptWhenReconnectIsClearedBeforeTheFirstWakeUpAndAStartTwiceSetsNothingAgain) {
    m_watchdog->startIPC();
    m_watchdog->needReconnect(false);
    m_watchdog->startIPC();
    EXPECT_TRUE(pumpForLine(*m_agent, "connected", 3s).empty());
}

// The link owns the connected flag: a late "reconnect" (a status call the GUI thread ran late)
// must not close a live agent connection.
TEST_F(WatchdogTest, NoAttemptWhileTheLinkReportsTheAgentConnectedEvenWithReconnectSet) {
    m_window->agentConnected.store(true);
    m_watchdog->startIPC();
    EXPECT_TRUE(pumpForLine(*m_agent, "connected", 3s).empty());
    m_window->agentConnected.store(false);
    EXPECT_FALSE(pumpForLine(*m_agent, "connected", 3s).empty());
}

TEST_F(WatchdogTest, ShutdownDuringTheWaitEndsPromptly) {
    m_watchdog->startIPC();
    pumpFor(300ms);
    const auto asked = Clock::now();
    m_watchdog->shutdown();
    EXPECT_LT(Clock::now() - asked, 500ms);
    EXPECT_FALSE(m_watchdog->isRunning());
}

// In a process of its own: the IPC module's stop is final for the process.
TEST(WatchdogStop, StopWhileConnectedEndsEveryThreadPromptlyAndLeavesTheWindowAlone) {
    runInOwnProcess([] {
        RecordingWindow window;
        CCheckAgentConnection watchdog;
        QObject::connect(&window, &RecordingWindow::sig_needReconnect, &watchdog,
                         &CCheckAgentConnection::needReconnect);
        auto agent = startAgent(ipc::TVL_AGENT_IPC_NAME);
        ASSERT_TRUE(agent);
        watchdog.startIPC();
        ASSERT_TRUE(pumpUntil([&] { return window.agentConnected.load(); }, 5s));
        const auto asked = Clock::now();
        watchdog.stopIPC();
        EXPECT_LT(Clock::now() - asked, 2200ms);
        EXPECT_FALSE(watchdog.isRunning());
        EXPECT_TRUE(IPCModule::Instance()->isStopped());
        EXPECT_FALSE(agent->waitLine("disconnected").empty());
        pumpFor(100ms);
        EXPECT_EQ(std::vector<bool>{true}, window.statuses);

        CCheckAgentConnection neverStarted;
        const auto again = Clock::now();
        neverStarted.stopIPC();
        EXPECT_LT(Clock::now() - again, 200ms);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
