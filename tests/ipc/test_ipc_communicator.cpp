// The communicator: result codes, the connection list and its lookups, broadcasts, closing,
// destruction, and the lifetimes of entries taken out of the lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ipc/communicator.h"
#include "ipc/ping_thread.h"
#include "ipc_test_support.h"
#include "scantap/threadless_child.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using namespace ipctest;
using communicator::Communicator;
using communicator::ExtAddress;

// Drives a Communicator over socket pairs and held connectors, checking return codes, log lines,
// list counts and the bytes at the far end. The fixture tests share one communicator, one
// recording log and a factory whose probes outlive the connections they watch; the lifetime tests
// build their own, since they look at destruction, failed thread creation and races. Connections
// and connectors run on their own threads, so what they do is polled with eventually, while the
// answer of a direct call is checked at once. An ended entry stays listed until a lookup, an add
// or a close finds it, and several tests depend on that order.
class CommunicatorTest : public ::testing::Test {
protected:
    // With the default action a SIGPIPE ends the process, so a send to a closed peer passes only
    // if the communicator keeps the signal from being raised.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_DFL);
        comm.setLogger(log);
        // The far end of these sockets is this same process, so its own uid is the one to require.
        comm.setRequiredPeerUid(::getuid());
    }
    // Connection threads may still be logging here, so the logger is detached before the members
    // are destroyed.
    void TearDown() override { comm.resetLogger(); }

    // A running connection on one end of a fresh pair; the far end stays in `pairs`.
    std::shared_ptr<ConnectionProbe> addLive(const std::string& id) {
        // Each call adds one pair, even when the id is then refused, so pairs[n] belongs to the
        // call n, counted from 0.
        pairs.push_back(std::make_unique<SocketPair>());
        comm.addConnection(pairs.back()->socket, factory, id);
        // This is the newest probe made, not the one for this id: after a refused add it is the
        // probe of an earlier connection.
        return factory->probes().back();
    }

    // Declared before comm and therefore destroyed after it, as comm writes to it.
    RecordingLogger log;
    Communicator comm;
    std::shared_ptr<RecordingConnectionFactory> factory = std::make_shared<RecordingConnectionFactory>();
    std::vector<std::unique_ptr<SocketPair>> pairs;
};

// The missing factory is noticed before a connector is made: the attempt is logged, then refused,
// and the connector list stays empty.
TEST_F(CommunicatorTest, ConnectWithoutAFactoryIsRefused) {
    const ExtAddress address("/nowhere", 0, std::make_shared<TestSocketFactory>());
    EXPECT_EQ(comm.connect(address, nullptr, nullptr, "", nullptr), 3);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Start Connect", "Incorrect parameters"}));
    EXPECT_EQ(comm.activeConnectorCount(), 0u);
}

// The latch keeps the first connector running for as long as the test needs, so the second call is
// certain to meet it. Running connectors are told apart by the text of their address, which is
// also the key used in the log lines and in getConnectorThread.
TEST_F(CommunicatorTest, ConnectWhileAConnectorToTheAddressRunsGivesSix) {
    const auto latchFactory = std::make_shared<LatchSocketFactory>();
    const ExtAddress address("/held", 0, latchFactory);
    const std::string key = address.toString();
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address, factory, nullptr, "", delegate), 0);
    EXPECT_EQ(comm.connect(address, factory, nullptr, "", delegate), 6);
    EXPECT_TRUE(log.has("Already connecting to: " + key));
    EXPECT_TRUE(comm.isActiveConnector(address));
    EXPECT_EQ(comm.activeConnectorCount(), 1u);

    latchFactory->latch->open();
    ASSERT_TRUE(delegate->waitFinished());
    // The delegate hears "Finished" from the connector's thread while that thread is still
    // running, so the entry may look alive a little longer. Polling repeats the lookup until it
    // finds the thread ended, removes the entry and returns null.
    ASSERT_TRUE(eventually([&] { return !comm.getConnectorThread(key); }));
    EXPECT_TRUE(log.has("Communicator::getThread() found death connection. Removing: " + key));
    EXPECT_EQ(comm.connect(address, factory, nullptr, "", delegate), 0);  // a finished one is no obstacle
    // Two attempts ran and each reports three events, 3 + 3 = 6; the refused call in between adds
    // none.
    ASSERT_TRUE(eventually([&] { return delegate->events().size() == 6; }));
}

// Checks that looking for a running connector and listing a new one happen as one step. If they
// were separate, two of the eight callers could both find the address free and both get 0.
TEST_F(CommunicatorTest, ConcurrentConnectsToOneAddressStartOneConnector) {
    const auto latchFactory = std::make_shared<LatchSocketFactory>();
    for (int round = 0; round < 50; ++round) {
        // A new address for each round, because the winner of the round before is still held at
        // the latch and would refuse all eight callers.
        const ExtAddress address("/contended" + std::to_string(round), 0, latchFactory);
        std::atomic<int> started{0};
        std::atomic<int> waiting{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 8; ++i) {
            callers.emplace_back([&] {
                ++waiting;
                // Holds the callers until all eight have arrived, so that their connects overlap
                // as closely as possible.
                while (waiting.load() < 8) {
                    std::this_thread::yield();
                }
                started += comm.connect(address, factory, nullptr, "", nullptr) == 0 ? 1 : 0;
            });
        }
        for (auto& caller : callers) {
            caller.join();
        }
        ASSERT_EQ(started.load(), 1) << "round " << round;
    }
    // One winner from each of the 50 rounds, all still held at the latch.
    EXPECT_EQ(comm.activeConnectorCount(), 50u);
    // The held connectors can end only after this, and comm is about to be destroyed.
    latchFactory->latch->open();
}

// An address is compared with the names of connections too: a connection whose id equals the
// address text blocks the attempt before any connector is started.
TEST_F(CommunicatorTest, ConnectToAnAddressThatNamesARunningConnectionGivesFour) {
    const ExtAddress address("/taken", 0, std::make_shared<TestSocketFactory>());
    addLive(address.toString());
    EXPECT_EQ(comm.connect(address, factory, nullptr, "", nullptr), 4);
    EXPECT_TRUE(log.has("Already exists connection with id: " + address.toString()));
    EXPECT_EQ(comm.activeConnectorCount(), 0u);
}

// connect answers for the start of the attempt, which then runs on the connector's thread, so a 0
// does not mean connected. The path lies in a new temporary directory where nothing listens;
// without a connected socket the factory is not asked for a connection.
TEST_F(CommunicatorTest, AFailedAttemptStillReturnsZeroAndOnlyTheDelegateHearsOfIt) {
    SocketTempDir dir;
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    const ExtAddress address(dir.file("absent"), 0, std::make_shared<TestSocketFactory>());
    EXPECT_EQ(comm.connect(address, factory, nullptr, "", delegate), 0);
    ASSERT_TRUE(delegate->waitFinished());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"Started", "Failure", "Finished"}));
    EXPECT_EQ(factory->created(), 0u);
}

TEST_F(CommunicatorTest, AddConnectionRefusesATakenIdAndMissingParts) {
    addLive("peer");
    addLive("peer");
    EXPECT_TRUE(log.has("Already exists connection with id: peer"));
    EXPECT_EQ(factory->created(), 1u);  // the factory is not even asked
    // Shows that the first "peer" still owns the id and its socket: the 9 bytes on pairs[0] are a
    // 4-byte length and the 5 bytes of "still".
    EXPECT_EQ(comm.sendData("still", 5, "peer"), 0);
    EXPECT_EQ(readExact(pairs[0]->peer, 9), frame("still"));

    // Counted, not taken as the last line: the live connection's thread logs beside these calls.
    const auto refusals = [&] {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "Incorrect parameters");
    };
    comm.addConnection(nullptr, factory, "x");
    EXPECT_EQ(refusals(), 1);
    // The socket of pairs[1] is unused, since the second add was refused, so the missing factory
    // is the one thing wrong here.
    comm.addConnection(pairs[1]->socket, nullptr, "x");
    EXPECT_EQ(refusals(), 2);
    EXPECT_EQ(comm.activeConnectionCount(), 1u);
}

// An empty id leaves the connection with the name it gave itself when constructed. The factory
// copies that name on creation, because the test gets no other handle to the connection, and the
// lookup must then find it under the copied name.
TEST_F(CommunicatorTest, AConnectionWithoutAnIdKeepsItsGeneratedName) {
    class NamedFactory final : public communicator::IConnectionFactory {
    public:
        communicator::IConnection* createConnection() override {
            auto* c = new RecordingConnection();
            name = c->name();
            return c;
        }
        std::string name;
    };
    auto named = std::make_shared<NamedFactory>();
    SocketPair pair;
    comm.addConnection(pair.socket, named, "");
    EXPECT_TRUE(isGeneratedId(named->name)) << named->name;
    EXPECT_TRUE(comm.isActiveConnection(named->name));
}

// Lookups compare the name a connection has now, not the id it was added with. After the rename
// "Agent" finds it at once and "temporary" no longer does, which is what lets a connection take
// its peer's name from a handshake.
TEST_F(CommunicatorTest, SendDataFindsAConnectionByItsCurrentName) {
    addLive("temporary");
    const auto renamed = comm.getConnectionThread("temporary");
    ASSERT_TRUE(renamed);
    renamed->setName("Agent");
    EXPECT_EQ(comm.sendData("hi", 2, "Agent"), 0);
    EXPECT_EQ(readExact(pairs[0]->peer, 6), frame("hi"));
    EXPECT_TRUE(comm.isActiveConnection("Agent"));
    EXPECT_FALSE(comm.isActiveConnection("temporary"));
    EXPECT_FALSE(comm.isActiveConnection(""));

    EXPECT_EQ(comm.sendData("hi", 2, "nobody"), 8);
    EXPECT_TRUE(log.has("Connection with id: nobody not found"));
    // The arguments are judged on their own: the name is known here, yet an empty or null payload
    // gives 3.
    EXPECT_EQ(comm.sendData("hi", 0, "Agent"), 3);
    EXPECT_EQ(comm.sendData(nullptr, 2, "Agent"), 3);
    EXPECT_EQ(log.lines().back(), "Invalid arguments");
}

TEST_F(CommunicatorTest, CloseConnectionOfALiveAndOfAnEndedConnection) {
    const auto live = addLive("live");
    addLive("ended");
    // Held weakly so that the test does not keep the ended connection alive itself.
    const std::weak_ptr<runnable::IBaseThread> ended = comm.getConnectionThread("ended");
    pairs[1]->closePeer();
    // Watches the thread's state instead of asking the communicator, because a lookup by id would
    // remove the ended entry before the count below is taken.
    ASSERT_TRUE(eventually([&] {
        const auto thread = ended.lock();
        return thread && thread->state() == runnable::IBaseThread::State::Finished;
    }));
    EXPECT_EQ(comm.activeConnectionCount(), 2u);  // the ended one counts until it is removed

    // The lookup inside closeConnection removes the ended entry and then has nothing to close, so
    // the caller gets the same 8 as for an unknown id.
    EXPECT_EQ(comm.closeConnection("ended"), 8);
    EXPECT_TRUE(log.has("Communicator::getThread() found death connection. Removing: ended"));
    EXPECT_TRUE(log.has("Connection with id: ended not found"));

    // Closing a live connection joins its thread and releases it before returning, so the checks
    // on its probe need no polling.
    EXPECT_EQ(comm.closeConnection("live"), 0);
    EXPECT_TRUE(log.has("Communicator::deleteThread() ERASED OK"));
    EXPECT_TRUE(live->isDestroyed());  // joined and released
    EXPECT_EQ(live->disconnects(), 1);
    EXPECT_EQ(comm.activeConnectionCount(), 0u);
    EXPECT_TRUE(waitPeerClosed(pairs[0]->peer));
}

// A connection that does not read until released, so that its socket stays open after the peer
// went and the next send on it fails.
class GatedConnection final : public RecordingConnection {
public:
    explicit GatedConnection(std::shared_ptr<Latch> gate) : m_gate(std::move(gate)) {}

protected:
    // Runs on the connection's thread before it starts to read, so waiting here keeps it from
    // noticing that the peer has closed.
    void onConnected() override { m_gate->wait(); }

private:
    std::shared_ptr<Latch> m_gate;
};

class GatedFactory final : public communicator::IConnectionFactory {
public:
    communicator::IConnection* createConnection() override { return new GatedConnection(gate); }
    std::shared_ptr<Latch> gate = std::make_shared<Latch>();
};

// A broadcast goes through the connections in the order they were added and gives up at the first
// that fails, so those behind it get nothing. "first" is therefore the one that is broken.
TEST_F(CommunicatorTest, BroadcastStopsAtTheFirstFailure) {
    EXPECT_EQ(comm.sendBroadcastData("x", 1), 0);  // nobody to send to

    auto gated = std::make_shared<GatedFactory>();
    SocketPair first;
    comm.addConnection(first.socket, gated, "first");
    addLive("second");
    // Both far ends get 7 bytes, a 4-byte length and "all", which proves that the second is
    // reachable before the failure.
    EXPECT_EQ(comm.sendBroadcastData("all", 3), 0);
    EXPECT_EQ(readExact(first.peer, 7), frame("all"));
    EXPECT_EQ(readExact(pairs[0]->peer, 7), frame("all"));

    first.closePeer();
    EXPECT_EQ(comm.sendBroadcastData("more", 4), 2);
    // Waits up to 200 ms for a single byte, long enough for a wrongly continued broadcast to show.
    EXPECT_EQ(readExact(pairs[0]->peer, 1, 200ms), "");  // the second got nothing
    EXPECT_EQ(comm.sendBroadcastData(nullptr, 4), 3);
    // Closing a connection joins its thread, and the thread of "first" is parked at the gate, so
    // the gate has to open before comm is destroyed.
    gated->gate->open();
}

TEST_F(CommunicatorTest, SetCanRecvOfAnUnknownIdIsReported) {
    comm.setCanRecv("ghost");
    EXPECT_TRUE(log.has("Connection with id: ghost not found"));
}

// Leaving the inner block destroys the communicator while its connection waits for data that never
// comes. The thread must be woken and joined and the connection released by then, so the probe is
// read without polling.
TEST(CommunicatorLifetime, DestroyingTheCommunicatorClosesABlockedConnection) {
    auto factory = std::make_shared<RecordingConnectionFactory>();
    SocketPair pair;
    {
        Communicator comm;
        comm.addConnection(pair.socket, factory, "blocked");
        // Without this wait the communicator could be destroyed before the thread has reached
        // onConnected, and no blocked reader would be tested.
        ASSERT_TRUE(eventually([&] { return factory->probes().front()->connects() == 1; }));
        HangGuard guard("~Communicator");
    }
    EXPECT_TRUE(factory->probes().front()->isDestroyed());
    EXPECT_EQ(factory->probes().front()->disconnects(), 1);
    EXPECT_TRUE(waitPeerClosed(pair.peer));
}

// The thread base logs and swallows a failure to create its thread: connect, listen and
// addConnection must still answer with their failure, and keep no entry that never ran.
TEST(CommunicatorLifetime, AThreadThatCannotBeCreatedIsReportedAsAFailure) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a child where no thread can be created";
    }
    // The body reports through its exit code: 0 when all held, 11 to 16 for the check that failed,
    // so the number in the parent's failure message leads to the step.
    const int exitCode = exitCodeWithoutThreads([] {
        RecordingLogger log;
        Communicator comm;
        comm.setLogger(log);
        auto factory = std::make_shared<RecordingConnectionFactory>();
        const ExtAddress address("/nowhere", 0, std::make_shared<TestSocketFactory>());
        if (comm.connect(address, factory, nullptr, "", nullptr) != communicator::RESULT_CONNECTOR_FAILED) {
            return 11;
        }
        if (!log.has("Couldn't create the connector thread") || comm.activeConnectorCount() != 0) {
            return 12;
        }
        if (comm.listen(address, factory, "", nullptr)) {
            return 13;
        }
        if (!log.has("Couldn't create the thread") || comm.activeListenerCount() != 0) {
            return 14;
        }
        SocketPair pair;
        comm.addConnection(pair.socket, factory, "never-runs");
        if (!log.has("Couldn't create the new Connection thread") || comm.activeConnectionCount() != 0) {
            return 15;
        }
        if (!waitPeerClosed(pair.peer, 1000ms)) {
            return 16;  // the socket of a connection that never ran must not stay open
        }
        comm.resetLogger();
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
}

// A connection just added must count as alive at once, however soon the next lookup or
// addConnection comes.
TEST(CommunicatorLifetime, AJustStartedConnectionIsNeverPurged) {
    RecordingLogger log;
    Communicator comm;
    comm.setLogger(log);
    auto factory = std::make_shared<RecordingConnectionFactory>();
    std::vector<std::unique_ptr<SocketPair>> pairs;
    for (int round = 0; round < 1000; ++round) {
        pairs.push_back(std::make_unique<SocketPair>());
        pairs.push_back(std::make_unique<SocketPair>());
        const std::string id = "c" + std::to_string(round);
        // Takes the first of the two pairs just pushed; the second serves the even rounds.
        comm.addConnection(pairs[pairs.size() - 2]->socket, factory, id);
        // On even rounds another add comes between start and lookup, so both places that remove
        // ended entries meet a connection that has only just started.
        if (round % 2 == 0) {
            comm.addConnection(pairs.back()->socket, factory, "d" + std::to_string(round));
        }
        ASSERT_TRUE(comm.getConnectionThread(id)) << "round " << round;
        // Two pairs a round reach 100 every 50 rounds, which bounds the open descriptors and
        // threads. The connections are closed before their pairs go: a peer closing first would
        // leave ended entries, and a later removal would log the line the test forbids.
        if (pairs.size() >= 100) {
            comm.closeAllConnections();
            pairs.clear();
        }
    }
    EXPECT_FALSE(log.hasPrefix("Communicator::getThread() found death connection"));
    comm.resetLogger();
}

// A connection whose destructor joins a helper thread that sends through the communicator (as a
// ping thread does): releasing it from a lookup must not wait for the list mutex it holds.
class ConnectionWithSender final : public RecordingConnection {
public:
    explicit ConnectionWithSender(Communicator* comm)
        : m_sender([this, comm] {
              while (!m_stop.load()) {
                  // No connection has this name, so each turn is a failed lookup that takes the
                  // list mutex, over and over.
                  comm->sendData("ping", 4, "someone-else");
              }
          }) {}
    ~ConnectionWithSender() override {
        close();
        // Must come before the join, since the sender's loop ends on nothing else.
        m_stop = true;
        m_sender.join();
    }

private:
    // Declared before m_sender so that it is initialised when the thread, started in the
    // constructor, first reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_sender;
};

TEST(CommunicatorLifetime, ReleasingAConnectionWhoseDestructorJoinsASenderDoesNotDeadlock) {
    Communicator comm;
    class SenderFactory final : public communicator::IConnectionFactory {
    public:
        explicit SenderFactory(Communicator* comm) : m_comm(comm) {}
        communicator::IConnection* createConnection() override { return new ConnectionWithSender(m_comm); }

    private:
        Communicator* m_comm;
    };
    auto factory = std::make_shared<SenderFactory>(&comm);
    auto plain = std::make_shared<RecordingConnectionFactory>();
    // Even rounds let a lookup find the ended connection, odd rounds an add, so both ways of
    // removing it are tried ten times.
    for (int round = 0; round < 20; ++round) {
        SocketPair pair;
        comm.addConnection(pair.socket, factory, "pinger");
        const std::weak_ptr<runnable::IBaseThread> pinger = comm.getConnectionThread("pinger");
        pair.closePeer();
        ASSERT_TRUE(eventually([&] {
            const auto alive = pinger.lock();
            return alive && alive->state() == runnable::IBaseThread::State::Finished;
        }));
        HangGuard guard("releasing an ended connection");
        if (round % 2 == 0) {
            EXPECT_FALSE(comm.getConnectionThread("pinger"));  // the lookup purges it
        } else {
            SocketPair other;
            comm.addConnection(other.socket, plain, "");  // so does the next addConnection
        }
        // ...and the clean-up thread releases it.
        EXPECT_TRUE(eventually([&] { return pinger.expired(); }));
        // Clears the plain connection an odd round leaves behind, so that the next round starts
        // with an empty list.
        comm.closeAllConnections();
    }
}

// A connection that pings its own name from a ping thread it owns and stops in its destructor, as
// a viewer's agent connection does. When the peer has gone, the ping thread's own lookup finds the
// dead entry: releasing it there would make the ping thread stop and destroy itself.
class SelfPingingConnection final : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    // close joins the connection's thread first, so onConnected can no longer be setting m_ping
    // when it is read. It is still null if the connection never got that far.
    ~SelfPingingConnection() override {
        close();
        if (m_ping) {
            m_ping->stopThread();
        }
    }

protected:
    void onConnected() override {
        RecordingConnection::onConnected();
        m_ping = std::make_unique<IPCPingThread>(communicator());
        m_ping->start();
        // The target is the connection's own name, and with no pause between pings the ping thread
        // looks it up again almost as soon as the peer has gone.
        m_ping->addPingTarget(name(), 0ms);
    }

private:
    std::unique_ptr<IPCPingThread> m_ping;
};

TEST(CommunicatorLifetime, ADeadConnectionFoundByItsOwnPingThreadIsReleasedByTheCleanUp) {
    RecordingLogger log;
    Communicator comm;
    comm.setLogger(log);
    class SelfPingingFactory final : public communicator::IConnectionFactory {
    public:
        communicator::IConnection* createConnection() override { return new SelfPingingConnection(probe); }
        std::shared_ptr<ConnectionProbe> probe = std::make_shared<ConnectionProbe>();
    };
    auto factory = std::make_shared<SelfPingingFactory>();
    SocketPair pair;
    comm.addConnection(pair.socket, factory, "Agent");
    ASSERT_TRUE(eventually([&] { return factory->probe->connects() == 1; }));
    // The connect is counted before the ping thread exists, so only bytes at the far end prove
    // that it runs.
    ASSERT_EQ(readExact(pair.peer, 35).size(), 35u);  // pings flow
    {
        HangGuard guard("releasing a connection that its own ping thread found dead");
        pair.closePeer();
        // The test makes no lookup of its own while it waits, so the dead entry can be found only
        // by the ping thread.
        EXPECT_TRUE(eventually([&] { return factory->probe->isDestroyed(); }));
    }
    EXPECT_TRUE(log.has("Communicator::getThread() found death connection. Removing: Agent"));
    EXPECT_EQ(comm.activeConnectionCount(), 0u);
    comm.resetLogger();
}

}  // namespace
