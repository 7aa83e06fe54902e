// Peers that stall, against real Unix sockets: a listener whose backlog is full, a peer that
// accepts and never reads, a peer that never introduces itself. None may hang or leak the client.
#include <gtest/gtest.h>
#include <signal.h>

#include "communicator_fixture.h"
#include "ipc/communicator.h"
#include "ipc/unix_socket.h"
#include "ipc_test_support.h"
#include "support/descriptors.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace ipctest;
using Clock = std::chrono::steady_clock;
using communicator::Communicator;
using communicator::ExtAddress;
using Events = std::vector<std::string>;

class StalledPeerTest : public CommunicatorThreadsTest {
protected:
    ExtAddress address() const { return ExtAddress(path, 0, std::make_shared<TestSocketFactory>()); }

    std::string path = dir.file("agent");
};

// ---- a listener whose backlog is full ----

TEST_F(StalledPeerTest, StopConnectorEndsAnAttemptBlockedOnAFullBacklog) {
    FullBacklogListener agent(path);
    ASSERT_TRUE(agent.filled);
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address(), factory, nullptr, "", delegate), 0);
    ASSERT_TRUE(delegate->waitFor("Started"));
    std::this_thread::sleep_for(50ms);  // well inside the attempt
    const auto before = Clock::now();
    {
        HangGuard guard("stopConnector during a connect to a full backlog");
        comm.stopConnector(address());
    }
    EXPECT_LT(Clock::now() - before, 900ms);  // ends at once, not when the attempt would time out
    EXPECT_EQ(delegate->events(), (Events{"Started", "Failure", "Finished"}));
    EXPECT_EQ(comm.activeConnectorCount(), 0u);
    EXPECT_EQ(factory->created(), 0u);
}

TEST_F(StalledPeerTest, DestroyingTheCommunicatorEndsAnAttemptBlockedOnAFullBacklog) {
    FullBacklogListener agent(path);
    ASSERT_TRUE(agent.filled);
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    {
        Communicator own;
        ASSERT_EQ(own.connect(address(), factory, nullptr, "", delegate), 0);
        ASSERT_TRUE(delegate->waitFor("Started"));
        HangGuard guard("~Communicator during a connect to a full backlog");
    }
    EXPECT_EQ(delegate->events(), (Events{"Started", "Failure", "Finished"}));
}

TEST_F(StalledPeerTest, AnAttemptOnAFullBacklogSucceedsWhenThePeerAcceptsInTime) {
    FullBacklogListener agent(path);
    ASSERT_TRUE(agent.filled);
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address(), factory, nullptr, "late", delegate), 0);
    ASSERT_TRUE(delegate->waitFor("Started"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(delegate->waitFor("Finished", 0ms));
    // The listener takes the queued clients now: the waiting attempt gets their place.
    const int taken = static_cast<int>(agent.queued.size());
    for (int i = 0; i < taken; ++i) {
        ASSERT_TRUE(agent.acceptOne());
    }
    ASSERT_TRUE(delegate->waitFinished());
    EXPECT_EQ(delegate->events(), (Events{"Started", "Connected", "Finished"}));
    EXPECT_TRUE(eventually([&] { return comm.isActiveConnection("late"); }));
}

// ---- a peer that accepts and never reads ----

// A peer that accepts and reads nothing: its listening socket and its accepted end.
struct StalledReader {
    int listening = -1;
    int peer = -1;
    ~StalledReader() {
        if (peer >= 0) {
            ::close(peer);
        }
        if (listening >= 0) {
            ::close(listening);
        }
    }
};

class StalledReaderTest : public StalledPeerTest {
protected:
    // Listens at the test's path and connects the communicator to it as "stalled".
    void connectTo(StalledReader& agent) {
        agent.listening = listenRaw(path);
        ASSERT_GE(agent.listening, 0);
        ASSERT_EQ(comm.connect(address(), factory, nullptr, "stalled", nullptr), 0);
        agent.peer = acceptRaw(agent.listening);
        ASSERT_GE(agent.peer, 0);
        ASSERT_TRUE(eventually([&] { return comm.isActiveConnection("stalled"); }));
    }
};

TEST_F(StalledReaderTest, SendsToAPeerThatStopsReadingFailAndCloseTheConnection) {
    LogCapture logs;
    StalledReader agent;
    ASSERT_NO_FATAL_FAILURE(connectTo(agent));

    // Two threads send 64 KiB frames until the peer's buffer is full; both must come back.
    const std::string payload(64 * 1024, 's');
    std::atomic<int> results[2] = {{-1}, {-1}};
    const auto before = Clock::now();
    {
        HangGuard guard("senders to a peer that stopped reading", std::chrono::seconds(30));
        std::vector<std::thread> senders;
        for (int t = 0; t < 2; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < 10000; ++i) {
                    const int result =
                        comm.sendData(payload.data(), static_cast<unsigned int>(payload.size()), "stalled");
                    if (result != 0) {
                        results[t] = result;
                        return;
                    }
                }
            });
        }
        for (auto& sender : senders) {
            sender.join();
        }
    }
    // One deadline (two when a partial write came first) ends the first failing send; the closed
    // socket ends every later one at once.
    EXPECT_LT(Clock::now() - before, 4 * UnixSocket::kSendTimeout);
    EXPECT_TRUE(results[0] == 2 || results[1] == 2) << results[0] << " " << results[1];
    for (const auto& result : results) {
        EXPECT_TRUE(result == 2 || result == 8 || result == 11) << result;
    }
    EXPECT_EQ(logs.count("stopped reading; closing the connection"), 1u);
    EXPECT_TRUE(log.has("Couldn't sent the header") || log.has("Couldn't sent the data"));
    EXPECT_TRUE(waitPeerClosed(agent.peer));
    EXPECT_TRUE(eventually([&] { return !comm.isActiveConnection("stalled"); }));
}

TEST_F(StalledReaderTest, ClosingTheConnectionWakesASendWaitingForRoom) {
    StalledReader agent;
    ASSERT_NO_FATAL_FAILURE(connectTo(agent));
    const std::string payload(64 * 1024, 's');
    std::atomic<int> result{-1};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        int last = 0;
        while (last == 0) {
            last = comm.sendData(payload.data(), static_cast<unsigned int>(payload.size()), "stalled");
            sent += last == 0 ? 1 : 0;
        }
        result = last;
    });
    // The send waits for room once no frame has gone for a while (well inside the deadline).
    int seen = -1;
    EXPECT_TRUE(eventually(
        [&] {
            const int now = sent.load();
            const bool stuck = now > 0 && now == seen;
            seen = now;
            return stuck;
        },
        2000ms, 200ms));
    const auto before = Clock::now();
    {
        HangGuard guard("closeConnection with a send waiting for room");
        EXPECT_EQ(comm.closeConnection("stalled"), 0);
        sender.join();
    }
    EXPECT_LT(Clock::now() - before, UnixSocket::kSendTimeout / 2);  // woken, not timed out
    EXPECT_EQ(result.load(), 2);
}

// ---- a peer that never introduces itself ----

// Renames itself "Agent" when its first payload arrives, as a client does on the agent's greeting.
class GreetedConnection final : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;

protected:
    void onData(char* data, const unsigned int& size) override {
        setName("Agent");
        RecordingConnection::onData(data, size);
    }
};

class GreetedConnectionFactory final : public communicator::IConnectionFactory {
public:
    communicator::IConnection* createConnection() override { return new GreetedConnection(probe); }
    std::shared_ptr<ConnectionProbe> probe = std::make_shared<ConnectionProbe>();
};

TEST_F(StalledPeerTest, AConnectionThePeerNeverNamesIsClosedAfterTheNamingTimeout) {
    EXPECT_EQ(comm.namingTimeout(), Communicator::kDefaultNamingTimeout);
    EXPECT_EQ(Communicator::kDefaultNamingTimeout, 1000ms);
    const int listening = listenRaw(path);
    ASSERT_GE(listening, 0);
    const size_t descriptorsBefore = openDescriptorCount();
    ASSERT_EQ(comm.connect(address(), factory, nullptr, "", nullptr), 0);
    const int peer = acceptRaw(listening);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(eventually([&] { return factory->created() == 1 && factory->probes()[0]->connects() == 1; }));
    const auto connected = Clock::now();
    const auto probe = factory->probes()[0];
    EXPECT_TRUE(waitPeerClosed(peer, 10000ms));
    const auto closedAfter = Clock::now() - connected;
    EXPECT_GE(closedAfter, 900ms);
    EXPECT_LT(closedAfter, 5000ms);
    // Nothing of it is left: no entry, no thread, no descriptor.
    EXPECT_TRUE(eventually([&] { return probe->isDestroyed(); }));
    EXPECT_EQ(probe->disconnects(), 1);
    EXPECT_EQ(comm.activeConnectionCount(), 0u);
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() == descriptorsBefore + 1; }));  // + peer
    EXPECT_TRUE(log.hasPrefix("Communicator: closing the unnamed connection "));
    ::close(peer);
    ::close(listening);
}

TEST_F(StalledPeerTest, ARetryEndsTheEarlierAttemptsUnnamedConnection) {
    comm.setNamingTimeout(std::chrono::minutes(5));  // only the retry may end them here
    const int listening = listenRaw(path);
    ASSERT_GE(listening, 0);
    std::vector<int> peers;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto delegate = std::make_shared<RecordingConnectorDelegate>();
        ASSERT_EQ(comm.connect(address(), factory, nullptr, "", delegate), 0);
        peers.push_back(acceptRaw(listening));
        ASSERT_GE(peers.back(), 0);
        ASSERT_TRUE(delegate->waitFinished());
        if (round > 0) {
            EXPECT_TRUE(waitPeerClosed(peers[round - 1]));
            EXPECT_TRUE(eventually([&] { return factory->probes()[round - 1]->isDestroyed(); }));
        }
    }
    EXPECT_TRUE(eventually([&] { return comm.activeConnectionCount() == 1u; }));
    EXPECT_FALSE(factory->probes().back()->isDestroyed());
    for (const int peer : peers) {
        ::close(peer);
    }
    ::close(listening);
}

TEST_F(StalledPeerTest, ANamedConnectionOutlivesTheNamingTimeoutAndLaterRetries) {
    comm.setNamingTimeout(200ms);
    const int listening = listenRaw(path);
    ASSERT_GE(listening, 0);
    auto greeted = std::make_shared<GreetedConnectionFactory>();
    ASSERT_EQ(comm.connect(address(), greeted, nullptr, "", nullptr), 0);
    const int peer = acceptRaw(listening);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(writeAll(peer, frame("greeting")));
    ASSERT_TRUE(eventually([&] { return comm.isActiveConnection("Agent"); }));

    // A later attempt to the same address (a second peer answers it) leaves the named one alone.
    // The first attempt's connector may still be ending, which refuses a new attempt for now.
    int result = -1;
    ASSERT_TRUE(eventually([&] {
        result = comm.connect(address(), factory, nullptr, "", nullptr);
        return result != communicator::RESULT_ALREADY_CONNECTING;
    }));
    ASSERT_EQ(result, 0);
    const int second = acceptRaw(listening);
    ASSERT_GE(second, 0);
    std::this_thread::sleep_for(600ms);  // three naming timeouts
    EXPECT_TRUE(comm.isActiveConnection("Agent"));
    EXPECT_EQ(comm.sendData("still here", 10, "Agent"), 0);
    EXPECT_EQ(readExact(peer, 14), frame("still here"));
    EXPECT_TRUE(waitPeerClosed(second));  // the unnamed one did not outlive its timeout
    ::close(second);
    ::close(peer);
    ::close(listening);
}

}  // namespace
