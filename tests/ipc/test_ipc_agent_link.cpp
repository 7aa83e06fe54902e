// The client side of the agent link end to end, against the fake agent running as a process:
// greeting, the agent's handshake, a clear request and its reply, pings, and a dropped link.
#include <gtest/gtest.h>

#include "fake-agent/fake_agent_process.h"
#include "ipc/ipc_module.h"
#include "ipc/message_handler.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"
#include "ipc/ping_thread.h"
#include "ipc_test_support.h"
#include "message_payload.h"
#include "support/eventually.h"
#include "support/own_process.h"
#include "support/temp_dir.h"

namespace {

using namespace ipctest;

// What the client connection saw, kept beyond the connection's life.
struct LinkProbe {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    bool has(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

bool send(communicator::IConnection& connection, google::protobuf::MessageLite& message) {
    const std::string payload = payloadOf(message);
    return connection.sendData(payload.data(), static_cast<unsigned int>(payload.size())) == 0;
}

// A client connection as a viewer makes one: it greets the peer, takes the name "Agent" from the
// agent's handshake and pings it.
class ClientConnection final : public MessageHandler<communicator::IConnection> {
public:
    explicit ClientConnection(std::shared_ptr<LinkProbe> probe) : m_probe(std::move(probe)) {
        registerHandler(&ClientConnection::onHandshake);
        registerHandler(&ClientConnection::onActiveConfiguration);
        registerHandler(&ClientConnection::onClearReply);
    }
    ~ClientConnection() override {
        close();
        if (m_ping) {
            m_ping->stopThread();
        }
    }

protected:
    void onConnected() override {
        qvs_ipc::Handshake hello;
        hello.set_ipc_name(IPCModule::ipcName());
        qvs_ipc::GetActiveConfiguration request;
        send(*this, hello);
        send(*this, request);
    }
    void onDisconnected() override {
        if (m_ping) {
            m_ping->removePingTarget(name());
        }
        m_probe->add("disconnected");
    }

private:
    void onHandshake(qvs_ipc::Handshake* message) {
        m_probe->add("handshake " + message->ipc_name());
        if (message->ipc_name() == "Agent") {
            setName("Agent");
            m_ping = std::make_unique<IPCPingThread>(communicator());
            m_ping->start();
            m_ping->addPingTarget("Agent", 100ms);
        }
    }
    void onActiveConfiguration(qvs_ipc::ActiveConfiguration*) { m_probe->add("configuration"); }
    void onClearReply(qvs_ipc::Data_ClearTableReply* message) {
        m_probe->add("cleared " + message->dbname() + " " + qvs_ipc::Result_Name(message->result()));
    }

    std::shared_ptr<LinkProbe> m_probe;
    std::unique_ptr<IPCPingThread> m_ping;
};

class ClientFactory final : public communicator::IConnectionFactory {
public:
    communicator::IConnection* createConnection() override { return new ClientConnection(probe); }
    std::shared_ptr<LinkProbe> probe = std::make_shared<LinkProbe>();
};

// It sets the process IPC name and stops the IPC module, both for good.
TEST(AgentLink, TalksToTheFakeAgent) {
    runInOwnProcess([] {
        SocketTempDir dir;
        const std::string path = dir.file("tvlagent_ipc");
        FakeAgentProcess agent(FAKE_AGENT_PATH, {"--socket", path, "--clear-result", "1"});
        ASSERT_TRUE(agent.started());
        ASSERT_EQ(agent.waitLine("listening"), "listening " + path);

        IPCModule& module = *IPCModule::Instance();
        IPCModule::setIPCName("LogViwerClient");
        module.setRequiredPeerUid(::getuid());  // the fake agent runs as this test's user
        auto factory = std::make_shared<ClientFactory>();
        auto delegate = std::make_shared<RecordingConnectorDelegate>();
        ASSERT_EQ(
            module.connect(communicator::ExtAddress(path, 0, std::make_shared<TestSocketFactory>()), factory, delegate),
            0);
        ASSERT_TRUE(delegate->waitFinished());
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"Started", "Connected", "Finished"}));

        EXPECT_EQ(agent.waitLine("handshake"), "handshake LogViwerClient");
        EXPECT_EQ(agent.waitLine("config-request"), "config-request");
        ASSERT_TRUE(eventually([&] { return module.isConnectionAlive("Agent"); }));
        EXPECT_TRUE(eventually([&] { return factory->probe->has("configuration"); }));

        qvs_ipc::Data_ClearTableRequest clear;
        clear.set_dbname("vexdblogs");
        EXPECT_EQ(module.sendMessage(&clear, "Agent"), 0);
        EXPECT_EQ(agent.waitLine("clear"), "clear vexdblogs 1");
        EXPECT_TRUE(eventually([&] { return factory->probe->has("cleared vexdblogs FAILED"); }));

        EXPECT_EQ(agent.waitLine("ping 2"), "ping 2");

        ASSERT_TRUE(agent.send("drop"));
        EXPECT_EQ(agent.waitLine("dropped"), "dropped");
        EXPECT_TRUE(eventually([&] { return factory->probe->has("disconnected"); }));
        EXPECT_TRUE(eventually([&] { return !module.isConnectionAlive("Agent"); }));
        EXPECT_EQ(module.sendMessage(&clear, "Agent"), 8);

        module.stop();
        EXPECT_EQ(agent.quit(std::chrono::seconds(5)), 0);
    });
}

// The stand-in agent must stay up for the tests that rely on it: it serves at most 32 clients at
// once and takes no frame above 64 KiB, so no client can pin its memory or its threads.
TEST(AgentLink, TheFakeAgentBoundsItsClientsAndTheirFrames) {
    SocketTempDir dir;
    const std::string path = dir.file("tvlagent_ipc");
    FakeAgentProcess agent(FAKE_AGENT_PATH, {"--socket", path});
    ASSERT_TRUE(agent.started());
    ASSERT_EQ(agent.waitLine("listening"), "listening " + path);
    std::vector<int> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(connectRaw(path));
        ASSERT_GE(clients.back(), 0);
        ASSERT_NE(agent.waitLine("connected"), "") << "client " << i;
    }
    const int extra = connectRaw(path);
    ASSERT_GE(extra, 0);
    EXPECT_NE(agent.waitLine("refused"), "");
    EXPECT_TRUE(waitPeerClosed(extra));
    ::close(extra);

    // A header announcing more than 64 KiB closes that client's connection, and only that one.
    ASSERT_TRUE(writeAll(clients[0], header(64 * 1024 + 1)));
    EXPECT_TRUE(waitPeerClosed(clients[0]));
    qvs_ipc::Handshake hello;
    hello.set_ipc_name("LogViwerClient");
    ASSERT_TRUE(writeAll(clients[1], frame(payloadOf(hello))));
    EXPECT_EQ(agent.waitLine("handshake"), "handshake LogViwerClient");

    // Places freed by clients that left are given to new ones.
    for (const int fd : clients) {
        ::close(fd);
    }
    ASSERT_TRUE(eventually([&] {
        agent.waitLine("(none)", 20ms);  // reads what the agent has written so far
        return std::count_if(agent.lines().begin(), agent.lines().end(),
                             [](const std::string& line) { return line.rfind("disconnected", 0) == 0; }) == 33;
    }));
    const int later = connectRaw(path);
    ASSERT_GE(later, 0);
    EXPECT_NE(agent.waitLine("connected"), "");
    ::close(later);
    EXPECT_EQ(agent.quit(std::chrono::seconds(5)), 0);
}

}  // namespace
