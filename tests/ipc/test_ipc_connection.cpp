// The connection thread on its own (no communicator): frame reading, frame writing, the receive
// gate, concurrent senders and failures on the connection's thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <stdexcept>
#include <thread>

#include "ipc_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using namespace ipctest;
using communicator::kMaxFrameLength;

// Runs a single connection against the raw far end of a socket pair: bytes written there by hand
// show how the reader cuts frames, and bytes read there show what sendData puts out. A frame is a
// 4-byte length followed by the payload. A connection gets its socket and its receive gate before
// start; tests that only send never start the thread. What the thread does is recorded in a probe
// and polled, and however the thread ends, the disconnect must be counted once.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.socket); }

    // Gives the connection the transport end of `on` and starts its thread.
    static void startReading(SocketPair& on, communicator::IConnection& connection, bool canRecv = true) {
        // The socket and the gate are set before the thread starts, so that its first look already
        // finds both.
        connection.setSocket(on.socket);
        connection.setCanRecv(canRecv);
        connection.start();
    }

    // Looks for a part of the text, since the full line holds more than a test cares to fix.
    bool loggedError(const std::string& fragment) {
        for (const std::string& text : log.errors()) {
            if (text.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    SocketPair pair;
    LogCapture log;
};

TEST_F(ConnectionTest, ByteStreamsAreCutIntoWholePayloads) {
    struct Case {
        const char* name;
        std::string bytes;
        // Sends each byte in its own write, so that the reader must put together a length, and not
        // just a payload, from several pieces.
        bool oneByteAtATime;
        std::vector<std::string> payloads;
    };
    // 70000 is 0x11170, too big for two bytes, so a third byte of the length has to be read
    // correctly too.
    const std::string big(70000, 'z');
    const std::vector<Case> cases = {
        {"two frames in one write", frame("first") + frame("second"), false, {"first", "second"}},
        {"a frame in single bytes", frame("slowly, byte by byte"), true, {"slowly, byte by byte"}},
        {"a large frame", frame(big), false, {big}},
        {"a zero length is skipped", header(0) + frame("after zero"), false, {"after zero"}},
        {"a negative length is skipped",
         header(-5) + header(INT32_MIN) + frame("after negatives"),
         true,
         {"after negatives"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair fresh;
        RecordingConnection connection;
        startReading(fresh, connection);
        if (c.oneByteAtATime) {
            for (char byte : c.bytes) {
                ASSERT_TRUE(writeAll(fresh.peer, std::string(1, byte)));
            }
        } else {
            ASSERT_TRUE(writeAll(fresh.peer, c.bytes));
        }
        // Waits for the expected number first and compares only after the thread has ended, so a
        // payload too many, even a late one, fails the comparison.
        ASSERT_TRUE(eventually([&] { return connection.probe()->snapshot().size() >= c.payloads.size(); }));
        fresh.closePeer();
        ASSERT_TRUE(eventually([&] { return !connection.isRunning(); }));
        EXPECT_EQ(connection.probe()->snapshot(), c.payloads);
        EXPECT_EQ(connection.probe()->disconnects(), 1);
    }
}

// The length promises 10 bytes and 3 arrive. The part that came must not be handed on as a short
// payload, and the early end counts as one ordinary disconnect.
TEST_F(ConnectionTest, PeerClosingMidFrameDeliversNothingAndDisconnectsOnce) {
    RecordingConnection connection;
    startReading(pair, connection);
    ASSERT_TRUE(writeAll(pair.peer, header(10) + "abc"));
    pair.closePeer();
    ASSERT_TRUE(eventually([&] { return connection.state() == runnable::IBaseThread::State::Finished; }));
    EXPECT_TRUE(connection.probe()->snapshot().empty());
    EXPECT_EQ(connection.probe()->disconnects(), 1);
    EXPECT_EQ(connection.probe()->connects(), 1);
}

TEST_F(ConnectionTest, LengthsAboveTheLimitCloseTheConnection) {
    // The smallest length that is refused and the largest the field can hold.
    for (const std::int32_t length : {kMaxFrameLength + 1, INT32_MAX}) {
        SCOPED_TRACE(length);
        SocketPair fresh;
        RecordingConnection connection;
        startReading(fresh, connection);
        // Far fewer bytes follow than were announced, so the connection has to decide on the
        // length alone; one that waited for the payload would not close.
        ASSERT_TRUE(writeAll(fresh.peer, header(length) + "payload that never comes whole"));
        EXPECT_TRUE(waitPeerClosed(fresh.peer));
        ASSERT_TRUE(eventually([&] { return !connection.isRunning(); }));
        EXPECT_TRUE(connection.probe()->snapshot().empty());
        EXPECT_EQ(connection.probe()->disconnects(), 1);
        // The log gathers lines from both rounds, so the name is part of the text searched for.
        EXPECT_TRUE(loggedError("bytes on " + connection.name() + " exceeds the limit"));
    }
}

TEST_F(ConnectionTest, APayloadOfExactlyTheLimitIsDelivered) {
    RecordingConnection connection;
    startReading(pair, connection);
    const std::string payload(static_cast<size_t>(kMaxFrameLength), 'm');
    // A write this large can block until the connection has drained the socket. On a thread of its
    // own it leaves the test thread free to poll, with 20 seconds as the limit.
    std::thread writer([&] { writeAll(pair.peer, frame(payload)); });
    ASSERT_TRUE(eventually([&] { return !connection.probe()->snapshot().empty(); }, 20000ms));
    writer.join();
    EXPECT_EQ(connection.probe()->snapshot().front().size(), payload.size());
}

// The connection's thread is never started, so nothing but sendData can notice that the peer has
// gone, and the order of the codes is fixed.
TEST_F(ConnectionTest, SendDataResultCodes) {
    ::signal(SIGPIPE, SIG_DFL);  // a send to a vanished peer must not end the process
    RecordingConnection connection;
    EXPECT_EQ(connection.sendData("x", 1), 11);  // no socket yet
    connection.setSocket(pair.socket);
    EXPECT_EQ(connection.sendData(nullptr, 4), 3);
    EXPECT_EQ(connection.sendData("x", 0), 3);
    // A size the peer would read back as a negative length: refused before anything is read.
    EXPECT_EQ(connection.sendData("x", 0x80000000u), 3);
    EXPECT_EQ(connection.sendData("hello", 5), 0);
    EXPECT_EQ(readExact(pair.peer, 9, 1000ms), frame("hello"));  // and nothing of the refused ones
    pair.closePeer();
    // The failed send gives 2 and drops the socket, so the next one gives 11, just as before a
    // socket was set.
    EXPECT_EQ(connection.sendData("gone", 4), 2);
    EXPECT_FALSE(connection.isSocketAlive());
    EXPECT_EQ(connection.sendData("gone", 4), 11);
}

// The gate holds back reading only: onConnected has already run, and the frame waits in the socket
// until the gate opens.
TEST_F(ConnectionTest, NothingIsReadUntilCanRecvIsSet) {
    RecordingConnection connection;
    startReading(pair, connection, false);
    ASSERT_TRUE(writeAll(pair.peer, frame("waiting")));
    // Gives a reader that ignores the gate time to deliver the frame, which would fail the next
    // check.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(connection.probe()->snapshot().empty());
    EXPECT_EQ(connection.probe()->connects(), 1);
    connection.setCanRecv(true);
    EXPECT_TRUE(connection.canRecv());
    ASSERT_TRUE(eventually([&] { return connection.probe()->snapshot().size() == 1; }));
}

// The gate is never opened here, so close itself must wake the waiting thread; otherwise its join
// would not return.
TEST_F(ConnectionTest, ClosingWhileWaitingForCanRecvDisconnectsOnce) {
    RecordingConnection connection;
    startReading(pair, connection, false);
    ASSERT_TRUE(eventually([&] { return connection.probe()->connects() == 1; }));
    connection.close();  // joins
    EXPECT_FALSE(connection.isRunning());
    EXPECT_EQ(connection.probe()->disconnects(), 1);
    EXPECT_TRUE(waitPeerClosed(pair.peer));
}

TEST_F(ConnectionTest, CloseWakesABlockedReaderAndJoinsIt) {
    RecordingConnection connection;
    startReading(pair, connection);
    ASSERT_TRUE(writeAll(pair.peer, frame("one")));
    // Once the first payload is delivered, the thread goes back to wait for the next length, and
    // close has to wake it from there.
    ASSERT_TRUE(eventually([&] { return connection.probe()->snapshot().size() == 1; }));
    connection.close();
    EXPECT_EQ(connection.state(), runnable::IBaseThread::State::Finished);
    EXPECT_EQ(connection.probe()->disconnects(), 1);
}

TEST_F(ConnectionTest, DestroyingAConnectionBlockedInRecvReturns) {
    auto connection = std::make_unique<RecordingConnection>();
    // Taken beforehand, because the probe is what remains to be asked once the connection is gone.
    auto probe = connection->probe();
    startReading(pair, *connection);
    ASSERT_TRUE(eventually([&] { return probe->connects() == 1; }));
    connection.reset();
    EXPECT_TRUE(probe->isDestroyed());
    // onDisconnected is virtual, so a count of 1 shows that the thread ended while the derived
    // part of the connection still existed.
    EXPECT_EQ(probe->disconnects(), 1);
}

class ThrowingConnection final : public RecordingConnection {
protected:
    // Called on the connection's thread. An exception that left a thread's function would end the
    // whole process, so it must be caught below this handler.
    void onData(char*, const unsigned int&) override { throw std::runtime_error("handler broke"); }
};

// That the test goes on at all is part of the proof: the error is logged with its text, this one
// socket is closed, and the disconnect is still reported.
TEST_F(ConnectionTest, AnExceptionOnTheConnectionThreadDropsOnlyThatConnection) {
    ThrowingConnection connection;
    startReading(pair, connection);
    ASSERT_TRUE(writeAll(pair.peer, frame("boom")));
    EXPECT_TRUE(waitPeerClosed(pair.peer));
    ASSERT_TRUE(eventually([&] { return !connection.isRunning(); }));
    EXPECT_EQ(connection.probe()->disconnects(), 1);
    EXPECT_TRUE(loggedError("dropped after an error: handler broke"));
}

// With no communicator to ask, a connection knows only itself: its own name leads to its own
// socket, and another name gives 1 instead of using a null pointer.
TEST_F(ConnectionTest, SendDataToAndIsActiveConnectionWithoutACommunicator) {
    RecordingConnection connection;
    connection.setName("self");
    connection.setSocket(pair.socket);
    EXPECT_EQ(connection.sendDataTo("me", 2, "self"), 0);
    EXPECT_EQ(readExact(pair.peer, 6, 1000ms), frame("me"));
    EXPECT_EQ(connection.sendDataTo("you", 3, "other"), 1);
    EXPECT_TRUE(connection.isActiveConnection("self"));
    EXPECT_FALSE(connection.isActiveConnection("other"));
}

TEST_F(ConnectionTest, SetSocketKeepsAnOpenSocket) {
    RecordingConnection connection;
    connection.setSocket(pair.socket);
    SocketPair other;
    // Ignored while the first socket is open, so the 5 bytes of the next send, a 4-byte length and
    // "a", come out at the first pair.
    connection.setSocket(other.socket);
    EXPECT_EQ(connection.sendData("a", 1), 0);
    EXPECT_EQ(readExact(pair.peer, 5, 1000ms), frame("a"));
    pair.socket->close();
    connection.setSocket(other.socket);  // a closed one is replaced
    EXPECT_EQ(connection.sendData("b", 1), 0);
    EXPECT_EQ(readExact(other.peer, 5, 1000ms), frame("b"));
}

// Two threads send 1,500 frames each on one connection; the peer must read only whole frames,
// each sender's in its own order. Payloads of 5 to 70 kB take several writes each (a small one
// goes out in a single write and would pass without the send lock).
TEST_F(ConnectionTest, ConcurrentSendersNeverInterleave) {
    constexpr int kFrames = 1500;
    RecordingConnection connection;
    connection.setSocket(pair.socket);
    std::atomic<int> failures{0};
    auto sender = [&](char tag, unsigned seed) {
        // Each sender has a fixed seed, so a run can be repeated with the same sizes.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> size(5000, 70000);
        for (int i = 0; i < kFrames; ++i) {
            std::string payload(static_cast<size_t>(size(random)), tag);
            // The sequence number fills bytes 1 to 4, byte 0 keeps the sender's tag, and from byte
            // 5 on everything is the tag again.
            std::memcpy(&payload[1], &i, sizeof(i));
            if (connection.sendData(payload.data(), static_cast<unsigned>(payload.size())) != 0) {
                ++failures;
            }
        }
    };
    std::thread a(sender, 'A', 1);
    std::thread b(sender, 'B', 2);
    int next[2] = {0, 0};
    bool wellFormed = true;
    // Reads while both threads send, because full socket buffers would block them. It stops at the
    // first bad frame, since after that the lengths can no longer be trusted.
    for (int received = 0; received < 2 * kFrames && wellFormed; ++received) {
        const std::string head = readExact(pair.peer, 4);
        if (head.size() != 4) {
            wellFormed = false;
            break;
        }
        const std::uint32_t length = communicator::decodeLength(head.data());
        const std::string payload = readExact(pair.peer, length);
        const char tag = payload.empty() ? '?' : payload[0];
        // Stays -1 for a short or foreign payload and then matches no expected number, as those
        // start at 0 and only grow. An unknown tag, counted as sender B below, fails in the same
        // way.
        int sequence = -1;
        if (payload.size() == length && length >= 8 && (tag == 'A' || tag == 'B')) {
            std::memcpy(&sequence, &payload[1], sizeof(sequence));
        }
        const int who = tag == 'A' ? 0 : 1;
        // The third frame tagged A, for example, must carry 2 and hold nothing but 'A' from byte 5
        // to its end; a byte of B's in between shows that two sends were mixed.
        wellFormed = sequence == next[who] && payload.find_first_not_of(tag, 5) == std::string::npos;
        ++next[who];
    }
    a.join();
    b.join();
    EXPECT_TRUE(wellFormed);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(next[0], kFrames);
    EXPECT_EQ(next[1], kFrames);
}

}  // namespace
