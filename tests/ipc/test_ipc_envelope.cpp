// Message payloads and their dispatch: byte-exact envelopes, the receiver's drop rules, handler
// registration, and the order and safety of handler calls on a connection's thread.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ipc/message_envelope.h"
#include "ipc/message_handler.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"
#include "ipc_test_support.h"
#include "message_payload.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using namespace ipctest;

// A name-length prefix and name, followed by body bytes.
std::string envelope(std::uint32_t nameLength, const std::string& rest) {
    // The length is taken as given and not compared with rest, so a test can claim a name longer
    // or shorter than the one that follows.
    char bytes[4];
    communicator::encodeLength(nameLength, bytes);
    return std::string(bytes, 4) + rest;
}

// A message handler that records each call as a line of text. Tests either feed it payloads
// directly, which runs the handler before feed returns, or attach a socket and let the
// connection's thread do it. The call list is therefore guarded by a mutex.
class Dispatcher final : public MessageHandler<communicator::IConnection> {
public:
    Dispatcher() {
        // No type name is passed: the message type follows from the handler's parameter, and
        // payloads are matched to it by full type name.
        registerHandler(&Dispatcher::onHandshake);
        registerHandler(&Dispatcher::onClearReply);
        registerHandler(&Dispatcher::onGetActiveConfiguration);
    }
    // Closed here and not left to the base class, whose destructor runs after the members below
    // are gone, while a connection thread could still be calling a handler that uses them.
    ~Dispatcher() override { close(); }

    // Takes a copy because onData wants a writable buffer.
    void feed(std::string payload) { onData(&payload[0], static_cast<unsigned int>(payload.size())); }
    void useOtherHandshakeHandler() { registerHandler(&Dispatcher::onHandshakeElsewhere); }
    // Arms a single failure: the next handshake clears the flag as it throws, and the one after it
    // is handled normally.
    void throwOnNextHandshake() { m_throw = true; }

    // Returns a copy taken under the lock, so a test can inspect it while the connection's thread
    // goes on recording.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        return m_calls;
    }

protected:
    void onConnected() override {}
    void onDisconnected() override {}

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.push_back(call);
    }
    void onHandshake(qvs_ipc::Handshake* message) {
        // exchange reads and clears the flag in one step, before the throw.
        if (m_throw.exchange(false)) {
            throw std::runtime_error("handler broke");
        }
        // Keeps a name that was not set apart from an empty one; the test for cleared prototypes
        // depends on it.
        record("Handshake " + (message->has_ipc_name() ? message->ipc_name() : std::string("<unset>")));
    }
    void onHandshakeElsewhere(qvs_ipc::Handshake* message) { record("Other " + message->ipc_name()); }
    void onClearReply(qvs_ipc::Data_ClearTableReply* message) {
        record("ClearReply " + qvs_ipc::Result_Name(message->result()));
    }
    void onGetActiveConfiguration(qvs_ipc::GetActiveConfiguration*) { record("GetActiveConfiguration"); }

    std::mutex m_callsMutex;
    std::vector<std::string> m_calls;
    std::atomic<bool> m_throw{false};
};

// A payload is a 4-byte name length, the full type name and the serialised body, with nothing in
// between. The expected bytes are written out by hand, so a change on the sending side cannot hide
// behind a matching change in the receiver.
TEST(Envelope, PayloadsAreByteExact) {
    qvs_ipc::GetActiveConfiguration request;
    // 4 bytes of prefix plus 30 of name; with no field set the body adds nothing.
    EXPECT_EQ(byteSize(&request), 34u);
    EXPECT_EQ(payloadOf(request), envelope(30, "qvs_ipc.GetActiveConfiguration"));

    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name("LogViwerClient");
    // In the body 0x0a is field 1 as a length-delimited value and 0x0e its length, 14 for
    // "LogViwerClient".
    EXPECT_EQ(payloadOf(handshake), envelope(17, "qvs_ipc.Handshake") +
                                        "\x0a\x0e"
                                        "LogViwerClient");

    qvs_ipc::Data_ClearTableRequest clear;
    clear.set_dbname("vexdblogs");
    // The name has a point between Data and the nested message, although the C++ class is spelled
    // with an underscore. It is 30 characters long, and 0x09 is the length of "vexdblogs".
    EXPECT_EQ(payloadOf(clear), envelope(30, "qvs_ipc.Data.ClearTableRequest") +
                                    "\x0a\x09"
                                    "vexdblogs");

    // Starts at a value other than 0, so the check below shows that a failed call resets the size.
    unsigned int size = 7;
    char buffer[8];
    EXPECT_FALSE(serializeToArray(nullptr, buffer, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(byteSize(nullptr), 0u);
    EXPECT_EQ(getMsgType(nullptr), "");
    EXPECT_EQ(getMsgType(&clear), "qvs_ipc.Data.ClearTableRequest");
}

// The runtime's own SerializeToArray aborts on an unset required field; the envelope writes
// what is set and leaves the refusal to the receiver's full parse.
TEST(Envelope, AMessageMissingARequiredFieldIsStillWritten) {
    qvs_ipc::Data_ClearTableReply reply;
    reply.set_dbname("vexdblogs");
    // The body ends after dbname: the required result is left out without any placeholder.
    EXPECT_EQ(payloadOf(reply), envelope(28, "qvs_ipc.Data.ClearTableReply") +
                                    "\x0a\x09"
                                    "vexdblogs");
}

// The comparison takes in the type name as well as the body, which is why two messages with empty
// bodies but different types are not equal.
TEST(Envelope, IsEqualComparesWholePayloads) {
    qvs_ipc::Handshake a;
    a.set_ipc_name("x");
    qvs_ipc::Handshake same;
    same.set_ipc_name("x");
    qvs_ipc::Handshake other;
    other.set_ipc_name("y");
    qvs_ipc::Ping emptyPing;
    qvs_ipc::Handshake emptyHandshake;
    // Null equals nothing, not even another null.
    EXPECT_FALSE(isEqual(nullptr, nullptr));
    EXPECT_FALSE(isEqual(&a, nullptr));
    EXPECT_FALSE(isEqual(&emptyPing, &emptyHandshake));  // the names differ
    EXPECT_TRUE(isEqual(&a, &same));
    EXPECT_FALSE(isEqual(&a, &other));
}

// Tries the limits of the name length L against the payload size N. Accepted are lengths above 0
// for which L + 4 fits into N and does not exceed 65535.
TEST(Envelope, ReceiverLengthRules) {
    // The longest name that is accepted: 65531 + 4 = 65535. One character more gives 65536 and is
    // refused although the payload really holds the whole name.
    const std::string longName(65531, 'n');
    struct Case {
        const char* name;
        std::string payload;
        bool accepted;
    };
    // The two largest lengths guard against wrap-around. In 32 bits 4294967293 + 4 becomes 1 and
    // 4294967295 + 4 becomes 3, both of which would seem to fit the 7-byte payload.
    const Case cases[] = {
        {"1 byte", std::string("\x01", 1), false},
        {"3 bytes", std::string("\x01\x00\x00", 3), false},
        {"L = 0", envelope(0, "body"), false},
        {"L + 4 = N, empty body", envelope(4, "name"), true},
        {"L + 4 = N + 1", envelope(5, "name"), false},
        {"L = 65531", envelope(65531, longName), true},
        {"L = 65532", envelope(65532, longName + "n"), false},
        {"L = 4294967293", envelope(4294967293u, "abc"), false},
        {"L = 4294967295", envelope(4294967295u, "abc"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeView view;
        EXPECT_EQ(splitEnvelope(c.payload.data(), c.payload.size(), view), c.accepted);
    }
    EnvelopeView view;
    // The prefix covers the first four letters; the remaining 4 + 4 + 4 - 8 = 4 bytes are the
    // body.
    const std::string withBody = envelope(4, "nameBODY");
    ASSERT_TRUE(splitEnvelope(withBody.data(), withBody.size(), view));
    EXPECT_EQ(view.name, "name");
    EXPECT_EQ(std::string(view.body, view.bodySize), "BODY");
}

// Feeds payloads that fail at different stages: the length rules, the lookup of the name, the
// parse and the check for required fields. None may reach a handler or disturb the dispatcher.
TEST(Dispatch, RefusedPayloadsNeverReachAHandler) {
    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name("Agent");
    // Consists of 4 bytes of prefix, 17 of name and the body. So substr(4) drops the prefix, and
    // substr(21) leaves the body alone to be put behind another name.
    const std::string good = payloadOf(handshake);
    qvs_ipc::Data_ClearTableReply noResult;
    noResult.set_dbname("vexdblogs");
    // The Ping case uses a type this dispatcher has no handler for. In the case that does not
    // parse, the field claims 0x7f = 127 bytes but one follows.
    const struct {
        const char* name;
        std::string payload;
    } cases[] = {
        {"too short", good.substr(0, 3)},
        {"L = 0", envelope(0, good.substr(4))},
        {"L + 4 > N", envelope(200, good.substr(4))},
        {"unknown name", envelope(12, "qvs_ipc.Ping") + good.substr(21)},
        {"name differing in case", envelope(17, "qvs_ipc.handshake") + good.substr(21)},
        {"body of a registered type that does not parse", envelope(17, "qvs_ipc.Handshake") + "\x0a\x7f"
                                                                                              "x"},
        {"missing required field", payloadOf(noResult)},
    };
    // One dispatcher serves all cases, so the good payload at the end also shows that the refused
    // ones left no damage.
    Dispatcher dispatcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatcher.feed(c.payload);
        EXPECT_TRUE(dispatcher.calls().empty());
    }
    dispatcher.feed(good);  // and the connection goes on
    EXPECT_EQ(dispatcher.calls(), (std::vector<std::string>{"Handshake Agent"}));
}

// The parsed message object is reused for payloads of the same type. Without clearing it first,
// the third payload would still carry "Agent" from the second.
TEST(Dispatch, EachPayloadIsParsedIntoAClearedPrototype) {
    Dispatcher dispatcher;
    qvs_ipc::GetActiveConfiguration empty;
    dispatcher.feed(payloadOf(empty));  // an empty body is a valid message
    qvs_ipc::Handshake named;
    named.set_ipc_name("Agent");
    dispatcher.feed(payloadOf(named));
    qvs_ipc::Handshake unnamed;
    dispatcher.feed(payloadOf(unnamed));
    EXPECT_EQ(dispatcher.calls(),
              (std::vector<std::string>{"GetActiveConfiguration", "Handshake Agent", "Handshake <unset>"}));
}

// There is one handler per message type. The constructor's handshake handler must no longer run,
// so the list holds a single entry and not two.
TEST(Dispatch, ARegistrationReplacesTheEarlierHandler) {
    Dispatcher dispatcher;
    dispatcher.useOtherHandshakeHandler();
    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name("x");
    dispatcher.feed(payloadOf(handshake));
    EXPECT_EQ(dispatcher.calls(), (std::vector<std::string>{"Other x"}));
}

// An exception from a handler must not leave feed. The log names the type and the exception's text
// but none of the message's contents, since these may be confidential.
TEST(Dispatch, AThrowingHandlerIsLoggedWithoutTheMessageAndTheNextPayloadRuns) {
    LogCapture log;
    Dispatcher dispatcher;
    dispatcher.throwOnNextHandshake();
    qvs_ipc::Handshake secret;
    secret.set_ipc_name("secret-value");
    dispatcher.feed(payloadOf(secret));
    // The same payload again: the flag is cleared by now, so this one is recorded.
    dispatcher.feed(payloadOf(secret));
    EXPECT_EQ(dispatcher.calls(), (std::vector<std::string>{"Handshake secret-value"}));
    const auto logged = log.entries();
    // Exactly one entry, so the second, successful call logged nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, logger::LEVEL_ERROR);
    EXPECT_EQ(logged[0].second, "[MessageHandler::parseData] Handling qvs_ipc.Handshake failed: handler broke");
}

TEST(Dispatch, MessagesOnOneConnectionRunTheirHandlersInOrder) {
    // Declared before the dispatcher and so destroyed after it: the dispatcher closes while the
    // pair still exists.
    SocketPair pair;
    Dispatcher dispatcher;
    // The socket and the permission to receive are set before start, so the thread finds both in
    // place when it begins.
    dispatcher.setSocket(pair.socket);
    dispatcher.setCanRecv(true);
    dispatcher.start();
    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name("Agent");
    qvs_ipc::Data_ClearTableReply reply;
    reply.set_dbname("vexdblogs");
    // Needed for the reply to arrive at all: without this required field the payload would be
    // dropped, as shown above.
    reply.set_result(qvs_ipc::FAILED);
    qvs_ipc::GetActiveConfiguration request;
    // Three frames go out in one write, so the receiver has to cut the stream by the length
    // prefixes and cannot count on one read per message.
    ASSERT_TRUE(writeAll(pair.peer, frame(payloadOf(handshake)) + frame(payloadOf(reply)) + frame(payloadOf(request))));
    // The handlers run on the connection's thread here, unlike with feed, so the test has to wait
    // for them.
    ASSERT_TRUE(eventually([&] { return dispatcher.calls().size() == 3; }));
    EXPECT_EQ(dispatcher.calls(),
              (std::vector<std::string>{"Handshake Agent", "ClearReply FAILED", "GetActiveConfiguration"}));
}

}  // namespace
