// IPCModule while running: the process IPC name, connect and send result codes against a real
// listener, closing, and the log hook.
#include <gtest/gtest.h>

#include "ipc/messages/ipc_common.pb.h"
#include "ipc_module_fixture.h"
#include "message_payload.h"

namespace {

using namespace ipctest;

TEST(IPCModule, TheFirstIpcNameWins) {
    EXPECT_EQ(IPCModule::ipcName(), "");
    IPCModule::setIPCName("LogViwerClient");
    IPCModule::setIPCName("UIClient");
    EXPECT_EQ(IPCModule::ipcName(), "LogViwerClient");
}

TEST(IPCModule, SendMessageToARealConnection) {
    FakeAgentSocket agent;
    ASSERT_GE(agent.listening, 0);
    IPCModule& module = *IPCModule::Instance();
    qvs_ipc::Data_ClearTableRequest clear;
    clear.set_dbname("vexdblogs");
    EXPECT_EQ(module.sendMessage(&clear, "Agent"), 8);  // no connection carries the id yet
    EXPECT_EQ(module.sendMessage(nullptr, "Agent"), 3);

    auto factory = std::make_shared<RecordingConnectionFactory>();
    int peer = -1;
    const auto probe = connectModule(agent, factory, peer);
    ASSERT_TRUE(probe);
    const std::string id = probe->nameSeen();
    EXPECT_TRUE(isGeneratedId(id)) << id;  // connect names no connection
    EXPECT_TRUE(module.isConnectionAlive(id));
    EXPECT_EQ(module.sendMessage(&clear, id), 0);
    const std::string expected = frame(payloadOf(clear));
    EXPECT_EQ(readExact(peer, expected.size()), expected);

    EXPECT_EQ(module.closeConnection(id), 0);
    EXPECT_TRUE(waitPeerClosed(peer));
    EXPECT_FALSE(module.isConnectionAlive(id));
    EXPECT_EQ(module.closeConnection(id), 8);
    EXPECT_EQ(module.sendMessage(&clear, id), 8);
    ::close(peer);
}

TEST(IPCModule, ConnectResultCodes) {
    IPCModule& module = *IPCModule::Instance();
    const auto latchFactory = std::make_shared<LatchSocketFactory>();
    const communicator::ExtAddress held("/held", 0, latchFactory);
    auto factory = std::make_shared<RecordingConnectionFactory>();
    const auto delegate = std::make_shared<RecordingConnectorDelegate>();
    EXPECT_EQ(module.connect(held, nullptr, nullptr), 3);
    EXPECT_EQ(module.connect(held, factory, delegate), 0);
    ASSERT_TRUE(latchFactory->entered->wait());
    EXPECT_EQ(module.connect(held, factory, nullptr), 6);  // and starts nothing
    latchFactory->latch->open();
    // The attempt ends with its own log line; it must not land in a later test's logger.
    EXPECT_TRUE(delegate->waitFor("Failure"));
}

// The same codes against a real listener whose backlog is full: the attempt waits in connect.
TEST(IPCModule, ConnectResultCodesWhileAnAttemptWaitsOnAFullBacklog) {
    IPCModule& module = *IPCModule::Instance();
    SocketTempDir dir;
    const std::string path = dir.file("agent");
    FullBacklogListener agent(path);
    ASSERT_TRUE(agent.filled);
    const communicator::ExtAddress address(path, 0, std::make_shared<TestSocketFactory>());
    auto factory = std::make_shared<RecordingConnectionFactory>();
    const auto delegate = std::make_shared<RecordingConnectorDelegate>();
    EXPECT_EQ(module.connect(address, factory, delegate), 0);
    ASSERT_TRUE(delegate->waitFor("Started"));
    EXPECT_EQ(module.connect(address, factory, nullptr), 6);
    // The attempt gives up by itself and the next one may start.
    EXPECT_TRUE(delegate->waitFinished());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"Started", "Failure", "Finished"}));
    const auto second = std::make_shared<RecordingConnectorDelegate>();
    EXPECT_EQ(module.connect(address, factory, second), 0);
    EXPECT_TRUE(second->waitFinished());
    EXPECT_EQ(factory->created(), 0u);
}

// A watchdog retries against an agent that accepts and never greets: each retry must end the
// connection of the attempt before, so no thread or descriptor is left behind per retry.
TEST(IPCModule, ARetryEndsTheConnectionOfAPeerThatNeverGreeted) {
    FakeAgentSocket agent;
    ASSERT_GE(agent.listening, 0);
    auto factory = std::make_shared<RecordingConnectionFactory>();
    int first = -1;
    const auto silent = connectModule(agent, factory, first);
    ASSERT_TRUE(silent);
    int second = -1;
    const auto retried = connectModule(agent, factory, second);
    ASSERT_TRUE(retried);
    EXPECT_TRUE(waitPeerClosed(first));
    EXPECT_TRUE(eventually([&] { return silent->isDestroyed(); }));
    EXPECT_TRUE(IPCModule::Instance()->isConnectionAlive(retried->nameSeen()));
    // Left unnamed, the retry's own connection goes at the naming timeout.
    EXPECT_TRUE(waitPeerClosed(second));
    EXPECT_TRUE(eventually([&] { return retried->isDestroyed(); }));
    ::close(first);
    ::close(second);
}

TEST(IPCModule, TransportTextsReachTheLoggerUntilItIsReset) {
    IPCModule& module = *IPCModule::Instance();
    RecordingLogger log;
    module.setLogger(log);
    module.toLog("own text");
    module.closeConnection("nobody");
    module.resetLogger();
    module.closeConnection("nobody else");
    module.toLog("dropped");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"own text", "Connection with id: nobody not found"}));
}

}  // namespace
