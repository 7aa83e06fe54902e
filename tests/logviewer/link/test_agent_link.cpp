// The agent link against the fake agent running as a process on a real Unix socket: the greeting,
// the agent's handshake and its name, pings, replies, removal reports and the disconnect path.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ipc/ipc_module.h"
#include "ipc/messages/ipc_common.pb.h"
#include "link_test_support.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;

// Gives each test its own socket path and recording window, while the IPC module is one instance
// shared by the whole process. A connection left open under the name "Agent" would therefore carry
// over into the next test, which is why TearDown closes it by name.
class AgentLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket = m_dir.path() + "/agent.sock";
        // Constructing the window registers it as the link's target, so it has to exist before any
        // test connects.
        m_window = std::make_unique<RecordingWindow>();
    }
    void TearDown() override {
        // The order matters: the connection is closed and the fake ended first, then the events
        // this queued are pumped while the window still exists to receive them. Only after that
        // does destroying the window clear the link's target.
        IPCModule::Instance()->closeConnection("Agent");
        m_agent.reset();
        pumpFor(50ms);
        m_window.reset();
    }

    // Starts the fake agent answering with `name` and connects to it the way the watchdog does.
    void connectTo(const std::string& name) {
        m_agent = startAgent(m_socket, name);
        ASSERT_TRUE(m_agent);
        const communicator::ExtAddress address(m_socket, 0, std::make_shared<UNIXSocketFactory>());
        ASSERT_EQ(0, IPCModule::Instance()->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(),
                                                    std::make_shared<LogViwer::IPCConnectorDelegate>()));
        // Reading "connected" also moves the fake's output past that line, so later waits see only
        // what follows it.
        ASSERT_FALSE(m_agent->waitLine("connected").empty());
    }

    void connectToAgent() {
        connectTo("Agent");
        // Each test starts with a new window, so a size of one means the first status call has run
        // on this thread. Tests that call this helper count later statuses from there.
        ASSERT_TRUE(pumpUntil([&] { return m_window->statuses.size() == 1; }));
        ASSERT_TRUE(IPCModule::Instance()->isConnectionAlive("Agent"));
    }

    SocketTempDir m_dir;
    std::string m_socket;
    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<FakeAgentProcess> m_agent;
};

TEST_F(AgentLinkTest, GreetsWithHandshakeThenConfigurationRequestAndBecomesTheAgentConnection) {
    connectToAgent();
    // The fake prints its lines in arrival order, and each wait reads on after the last line found.
    EXPECT_EQ("handshake LogViwerClient", m_agent->waitLine("handshake"));
    EXPECT_EQ("config-request", m_agent->waitLine("config-request"));
    EXPECT_TRUE(m_window->agentConnected.load());
    EXPECT_EQ(std::vector<bool>{true}, m_window->statuses);
    EXPECT_EQ(1, m_window->connectionEvents);
    ASSERT_TRUE(pumpUntil([&] { return !m_window->testSignals.isEmpty(); }));
    EXPECT_EQ(QStringList{">>onActiveConfigurationMsg<<"}, m_window->testSignals);
}

TEST_F(AgentLinkTest, PingsTheAgentOncePerSecond) {
    connectToAgent();
    // The pings start with the agent's handshake, a little before the window hears of it.
    pumpFor(300ms);
    // No ping is due yet, roughly 0.3 s after the handshake. By the second query about 2.6 s have
    // gone by, so the pings at 1 s and 2 s have been sent; a slow machine may also fit in the one
    // at 3 s, hence 2 or 3.
    m_agent->send("pings");
    EXPECT_EQ("pings 0", m_agent->waitLine("pings"));
    pumpFor(2300ms);
    m_agent->send("pings");
    const std::string pings = m_agent->waitLine("pings");
    EXPECT_TRUE(pings == "pings 2" || pings == "pings 3") << pings;
}

TEST_F(AgentLinkTest, AHandshakeNotExactlyFromTheAgentChangesNothing) {
    // The names differ from "Agent" by case, by the whole word and by one trailing space, so a
    // match that ignores case or trims would fail here.
    for (const std::string name : {"agent", "UIClient", "Agent "}) {
        SCOPED_TRACE(name);
        connectTo(name);
        ASSERT_FALSE(pumpForLine(*m_agent, "config-request").empty());
        // Longer than the one-second ping period, so a ping timer started by mistake would show up
        // in the count.
        pumpFor(1200ms);
        m_agent->send("pings");
        EXPECT_EQ("pings 0", m_agent->waitLine("pings"));
        EXPECT_FALSE(IPCModule::Instance()->isConnectionAlive("Agent"));
        EXPECT_FALSE(m_window->agentConnected.load());
        EXPECT_TRUE(m_window->statuses.empty());
        // The next startAgent runs before its result replaces m_agent, so without this reset two
        // fakes would be using the same socket path.
        m_agent.reset();
    }
}

TEST_F(AgentLinkTest, ASecondAgentHandshakeLeavesTheFirstConnectionTheAgent) {
    connectToAgent();
    auto second = startAgent(m_dir.path() + "/second.sock");
    ASSERT_TRUE(second);
    const communicator::ExtAddress address(m_dir.path() + "/second.sock", 0, std::make_shared<UNIXSocketFactory>());
    ASSERT_EQ(0, IPCModule::Instance()->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(),
                                                std::make_shared<LogViwer::IPCConnectorDelegate>()));
    ASSERT_FALSE(pumpForLine(*second, "handshake").empty());
    second.reset();  // the extra connection ends
    pumpFor(1200ms);
    // Still a single entry: neither the second handshake nor the end of that connection produced a
    // status call.
    EXPECT_EQ(std::vector<bool>{true}, m_window->statuses);
    EXPECT_TRUE(m_window->agentConnected.load());
    EXPECT_TRUE(IPCModule::Instance()->isConnectionAlive("Agent"));
}

TEST_F(AgentLinkTest, TheAgentDroppingReportsItDisconnectedAndEndsThePings) {
    connectToAgent();
    m_agent->send("drop");
    ASSERT_TRUE(pumpUntil([&] { return m_window->statuses.size() == 2; }));
    EXPECT_FALSE(m_window->statuses.back());
    EXPECT_FALSE(m_window->agentConnected.load());
    // Polled rather than checked once, because the window can hear of the drop before the module
    // has let go of the connection.
    EXPECT_TRUE(eventually([] { return !IPCModule::Instance()->isConnectionAlive("Agent"); }));
}

TEST_F(AgentLinkTest, ClearRepliesReachTheWindowAsClearedOnlyForOk) {
    connectToAgent();
    const std::vector<std::pair<int, bool>> cases = {{0, true}, {1, false}, {2, false}, {7, false}};
    for (const auto& [code, cleared] : cases) {
        SCOPED_TRACE(code);
        m_agent->send("clear-result " + std::to_string(code));
        // Waiting for the acknowledgement makes sure the new code is in force before the clear
        // request arrives.
        ASSERT_EQ("ok", m_agent->waitLine("ok"));
        // Emptied in each round so that the wait below ends on this round's reply and not on an
        // earlier one.
        m_window->clearReplies.clear();
        qvs_ipc::Data_ClearTableRequest request;
        request.set_dbname("vexdblogs");
        ASSERT_EQ(0, IPCModule::Instance()->sendMessage(&request, "Agent"));
        EXPECT_EQ("clear vexdblogs " + std::to_string(code), m_agent->waitLine("clear"));
        ASSERT_TRUE(pumpUntil([&] { return !m_window->clearReplies.empty(); }));
        EXPECT_EQ(std::vector<bool>{cleared}, m_window->clearReplies);
    }
}

TEST_F(AgentLinkTest, RemovedRowsAbove2To63ArriveUnchanged) {
    connectToAgent();
    // The first id is 2^63, one more than a signed 64-bit integer can hold, and the last is
    // 2^64-1. All three numbers differ, so swapped arguments would show as well.
    m_agent->send("removed-rows vexdblogs AvEvents 9223372036854775808 18446744073709551615 18446744073709551614");
    ASSERT_EQ("sent", m_agent->waitLine("sent"));
    ASSERT_TRUE(pumpUntil([&] { return !m_window->removed.empty(); }));
    const RecordingWindow::Removed& r = m_window->removed.front();
    EXPECT_EQ(QStringLiteral("vexdblogs"), r.db);
    EXPECT_EQ(QStringLiteral("AvEvents"), r.table);
    EXPECT_EQ(9223372036854775808ull, r.first);
    EXPECT_EQ(18446744073709551615ull, r.last);
    EXPECT_EQ(18446744073709551614ull, r.count);
}

// Handlers made and released over and over while their messages and queued signals are in flight:
// the sanitizer builds see any use of a released handler or communicator.
TEST_F(AgentLinkTest, ManyConnectAndDropCyclesEachReportConnectedThenDisconnected) {
    m_agent = startAgent(m_socket);
    ASSERT_TRUE(m_agent);
    const communicator::ExtAddress address(m_socket, 0, std::make_shared<UNIXSocketFactory>());
    for (int cycle = 0; cycle < 30; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(0, IPCModule::Instance()->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(),
                                                    std::make_shared<LogViwer::IPCConnectorDelegate>()));
        // Each cycle adds two statuses: cycle 0 waits for 1 and then 2, cycle 29 for 59 and then
        // 60.
        ASSERT_TRUE(pumpUntil([&] { return m_window->statuses.size() == size_t(2 * cycle + 1); }));
        // Even cycles send a removal report with the drop right behind it, so its signal may still
        // be queued when the connection ends; odd cycles only drop.
        m_agent->send(cycle % 2 ? "drop" : "removed-rows vexdblogs AvEvents 1 2 3");
        if (cycle % 2 == 0) {
            m_agent->send("drop");
        }
        ASSERT_TRUE(pumpUntil([&] { return m_window->statuses.size() == size_t(2 * cycle + 2); }));
        // The name must be free again before the next cycle connects under it.
        ASSERT_TRUE(eventually([] { return !IPCModule::Instance()->isConnectionAlive("Agent"); }));
    }
    EXPECT_FALSE(m_window->agentConnected.load());
}

// A handler whose connection event is still queued when the handler goes.
class UnstartedHandler : public LogViwer::IPCHandler {
public:
    using LogViwer::IPCHandler::onConnected;
};

TEST_F(AgentLinkTest, AConnectionEventArrivingAfterItsHandlerWasDestroyedDoesNothing) {
    auto* handler = new UnstartedHandler();
    // Called directly, without a real connection, so the event is queued on this thread and cannot
    // be delivered before the delete below.
    handler->onConnected();
    delete handler;
    pumpFor(50ms);
    // The event does arrive and is recognised as a connection event, but no status call follows
    // from it.
    EXPECT_EQ(1, m_window->connectionEvents);
    EXPECT_TRUE(m_window->statuses.empty());
}

TEST(AgentLinkParts, SocketFactoryNamesItsKindAndMakesUnixSockets) {
    UNIXSocketFactory factory;
    EXPECT_EQ("UNIX_Socket", factory.getType());
    // The factory returns a raw pointer, which the test takes over and frees.
    std::unique_ptr<AnySocket> socket(factory.createSocket());
    EXPECT_NE(nullptr, socket);
}

TEST(AgentLinkParts, OtherEventsAndEventsWithoutCommunicatorAreIgnored) {
    QObject window;
    QEvent other(QEvent::User);
    LogViwer::CConnectionSuccessful empty(nullptr);
    // The events live on the stack and are passed in directly; a posted event would belong to Qt,
    // which deletes it after delivery.
    EXPECT_FALSE(LogViwer::handleConnectionEvent(&window, &other));
    EXPECT_FALSE(LogViwer::handleConnectionEvent(&window, &empty));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Set before the tests open any connection, as this is the name the fake prints in "handshake
    // LogViwerClient".
    IPCModule::setIPCName("LogViwerClient");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Runs only after the last test, since a stopped module cannot be used again in this process,
    // and while the application object still exists.
    IPCModule::Instance()->stop();
    return result;
}
