// IPCModule while running: the process IPC name, connect and send result codes against a real
// listener, closing, and the log hook.
#include <gtest/gtest.h>

#include "ipc/messages/ipc_common.pb.h"
#include "ipc_module_fixture.h"
#include "message_payload.h"
#include "support/own_process.h"

namespace {

using namespace ipctest;

// The name is set once per process.
TEST(IPCModule, TheFirstIpcNameWins) {
    runInOwnProcess([] {
        EXPECT_EQ(IPCModule::ipcName(), "");
        IPCModule::setIPCName("LogViwerClient");
        IPCModule::setIPCName("UIClient");
        EXPECT_EQ(IPCModule::ipcName(), "LogViwerClient");
    });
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
    // The first attempt's connector may still be ending after it reported Finished, which refuses
    // a new attempt for now.
    const auto second = std::make_shared<RecordingConnectorDelegate>();
    int result = -1;
    ASSERT_TRUE(eventually([&] {
        result = module.connect(address, factory, second);
        return result != communicator::RESULT_ALREADY_CONNECTING;
    }));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(second->waitFinished());
    EXPECT_EQ(factory->created(), 0u);
}

// A watchdog retries against an agent that accepts and never greets: each retry must end the
// connection of the attempt before, so no thread or descriptor is left behind per retry.
TEST(IPCModule, ARetryEndsTheConnectionOfAPeerThatNeverGreeted) {
    FakeAgentSocket agent;
    ASSERT_GE(agent.listening, 0);
    IPCModule& module = *IPCModule::Instance();
    module.setRequiredPeerUid(::getuid());
    std::shared_ptr<ConnectionProbe> probes[2];
    int peers[2] = {-1, -1};
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto factory = std::make_shared<RecordingConnectionFactory>();
        auto delegate = std::make_shared<RecordingConnectorDelegate>();
        ASSERT_EQ(module.connect(agent.address(), factory, delegate), 0);
        peers[attempt] = acceptRaw(agent.listening);
        ASSERT_GE(peers[attempt], 0);
        ASSERT_TRUE(delegate->waitFinished());  // the attempt is over, as before a watchdog's retry
        ASSERT_TRUE(eventually([&] { return factory->created() == 1 && factory->probes()[0]->connects() == 1; }));
        probes[attempt] = factory->probes()[0];
    }
    EXPECT_TRUE(waitPeerClosed(peers[0]));
    EXPECT_TRUE(eventually([&] { return probes[0]->isDestroyed(); }));
    EXPECT_FALSE(probes[1]->isDestroyed());
    // Left unnamed, the retry's own connection goes at the naming timeout.
    EXPECT_TRUE(waitPeerClosed(peers[1]));
    EXPECT_TRUE(eventually([&] { return probes[1]->isDestroyed(); }));
    for (const int peer : peers) {
        ::close(peer);
    }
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
