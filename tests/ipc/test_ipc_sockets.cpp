// The socket layer: UnixSocket against real sockets, the whole-buffer loops, addresses and the
// host-information functions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ipc/address.h"
#include "ipc/host_info.h"
#include "ipc_test_support.h"
#include "support/descriptors.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using namespace ipctest;

// Tries the longest path that fits and one character more. The longer one must be refused with an
// error, not cut down to a path that fits.
TEST(UnixSocket, PathLengthDecidesBindAndConnect) {
    SocketTempDir dir;
    const std::string prefix = dir.path() + "/";
    struct Case {
        size_t length;
        bool fits;
    };
    for (const Case c : {Case{UnixSocket::kMaxPathLength, true}, Case{UnixSocket::kMaxPathLength + 1, false}}) {
        SCOPED_TRACE(c.length);
        // Pads the file name so that the whole path has the wanted length: a prefix of 20
        // characters and a length of 100 give a name of 80. The prefix, slash included, must not
        // be longer than the wanted length, because the subtraction is unsigned.
        const std::string name(c.length - prefix.size(), 'p');
        const std::string path = dir.file(name);
        ASSERT_EQ(path.size(), c.length);
        UnixSocket server;
        ASSERT_EQ(server.bind(path, 0), c.fits);
        if (!c.fits) {
            EXPECT_FALSE(dir.has(name));
            // The text carries the errno value as a decimal number, on Linux "Socket error: 36".
            EXPECT_EQ(server.lastErrorText(), "Socket error: " + std::to_string(ENAMETOOLONG));
            UnixSocket client;
            EXPECT_FALSE(client.connect(path, 0, false));
            continue;
        }
        ASSERT_TRUE(server.listen(4));
        UnixSocket client;
        EXPECT_TRUE(client.connect(path, 0, false));
    }
}

TEST(UnixSocket, BindReplacesAStaleSocketFileButNoOtherFile) {
    SocketTempDir dir;
    const std::string stale = dir.file("stale");
    const int old = listenRaw(stale);
    ASSERT_GE(old, 0);
    ::close(old);  // the file stays behind, nobody listens
    UnixSocket fresh;
    // Closing a listener does not unlink its file, and a plain bind on an existing path fails with
    // EADDRINUSE, so bind has to remove the leftover first.
    ASSERT_TRUE(fresh.bind(stale, 0));
    ASSERT_TRUE(fresh.listen(4));
    const int client = connectRaw(stale);
    EXPECT_GE(client, 0);
    ::close(client);

    const std::string regular = dir.write("regular", "keep me");
    UnixSocket other;
    // The removal must depend on the file being a socket; otherwise a mistaken path would destroy
    // somebody's data.
    EXPECT_FALSE(other.bind(regular, 0));
    EXPECT_EQ(readFile(regular), "keep me");
}

TEST(UnixSocket, RecvAfterThePeerClosedGivesZeroAndClosesTheSocket) {
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    pair.closePeer();
    char byte;
    EXPECT_EQ(pair.socket->recv(&byte, 1), 0);
    // An orderly close by the peer is no errno failure, so the text is a bare "0". The recv that
    // sees it also closes the socket, which is why the next call gives -1 and a text of its own.
    EXPECT_EQ(pair.socket->lastErrorText(), "0");
    EXPECT_FALSE(pair.socket->isOpen());
    EXPECT_EQ(pair.socket->recv(&byte, 1), -1);
    EXPECT_EQ(pair.socket->lastErrorText(), "Socket is invalid");
}

TEST(UnixSocket, SendToAPeerThatHasGoneFailsWithoutSigpipe) {
    ::signal(SIGPIPE, SIG_DFL);  // the default would end the process
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    pair.closePeer();
    // A plain write to a closed peer raises SIGPIPE as well as returning EPIPE. With the default
    // action restored above, reaching the next line at all shows that the signal was suppressed.
    EXPECT_EQ(pair.socket->send("x", 1), -1);
    EXPECT_EQ(pair.socket->lastErrorText(), "Socket error: " + std::to_string(EPIPE));
    EXPECT_FALSE(pair.socket->isOpen());
}

TEST(UnixSocket, ConnectOnAClosedSocketMakesANewOne) {
    SocketTempDir dir;
    const std::string path = dir.file("s");
    const int listening = listenRaw(path);
    ASSERT_GE(listening, 0);
    UnixSocket client;
    // A new UnixSocket already holds a descriptor, so it is closed first to make connect create
    // another.
    client.close();
    ASSERT_FALSE(client.isOpen());
    EXPECT_TRUE(client.connect(path, 0, false));
    EXPECT_TRUE(client.isOpen());
    const int accepted = acceptRaw(listening);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(listening);
}

TEST(UnixSocket, AcceptIntoASocketThatHoldsADescriptorLeaksNothing) {
    SocketTempDir dir;
    const std::string path = dir.file("s");
    UnixSocket server;
    ASSERT_TRUE(server.bind(path, 0));
    ASSERT_TRUE(server.listen(4));
    // Counted with the listener already open, so only the target and the client can change the
    // number.
    const std::size_t before = openDescriptorCount();
    {
        UnixSocket target;  // holds a descriptor of its own
        const int client = connectRaw(path);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(server.accept(&target));
        EXPECT_TRUE(target.isOpen());
        // Target's own descriptor and the client make two, and accept brings a third. The total
        // stays at two only if accept closes the one that target held before.
        EXPECT_EQ(openDescriptorCount(), before + 2);  // the client and the accepted end
        ::close(client);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

// Closing from another thread wakes the blocked reader; the descriptor goes once, so a number
// reused by a later open survives the reader's own close and every later one.
TEST(UnixSocket, CloseWakesABlockedReaderAndLaterClosesSpareAReusedNumber) {
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    const int number = pair.socket->descriptor();
    // Starts at 1, the value a successful one-byte recv would give, so the check for 0 or less
    // passes only if the reader stored a result of its own.
    std::atomic<int> result{1};
    std::thread reader([&] {
        char byte;
        result = pair.socket->recv(&byte, 1);
        pair.socket->close();
    });
    std::this_thread::sleep_for(20ms);  // let it block; a reader arriving late sees a closed socket
    pair.socket->close();
    reader.join();
    EXPECT_LE(result.load(), 0);
    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open returns the lowest free number, so getting the same one back shows that the socket
    // really released it.
    ASSERT_EQ(reused, number);
    // A socket that still remembered its old number would close /dev/null here.
    pair.socket->close();
    EXPECT_TRUE(isOpenDescriptor(reused));
    ::close(reused);
}

void ignoreSignal(int) {}

// A signal handled without SA_RESTART interrupts a blocked recv; the socket must retry, not
// report an error and close.
TEST(UnixSocket, ASignalDuringRecvDoesNotDropTheConnection) {
    // Zero initialisation leaves sa_flags empty, so SA_RESTART is off and a blocked recv returns
    // EINTR.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    // A value recv does not return here, which tells "never finished" from 1, 0 and -1.
    std::atomic<int> result{-2};
    char byte = 0;
    std::thread reader([&] { result = pair.socket->recv(&byte, 1); });
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    // Gives the signal time to interrupt recv before the byte is sent; with the byte already
    // there, recv could return 1 without ever having to retry.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(writeAll(pair.peer, "k"));
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(byte, 'k');
    EXPECT_TRUE(pair.socket->isOpen());
}

TEST(AnySocketLoops, MoveWholeBuffersAcrossPartialTransfers) {
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    // With no socket and no buffer, or with a length of zero, the loops report success without
    // moving anything.
    EXPECT_TRUE(AnySocket::recvData(nullptr, nullptr, 10));
    EXPECT_TRUE(AnySocket::sendData(pair.socket.get(), "x", 0));

    const std::string big(1 << 20, 'b');  // more than one send and one recv carry
    // Sending needs its own thread: 1048576 bytes do not fit in the socket buffer, so sendData
    // blocks until the reads below make room.
    std::thread writer([&] { EXPECT_TRUE(AnySocket::sendData(pair.socket.get(), big.data(), big.size())); });
    EXPECT_EQ(readExact(pair.peer, big.size()), big);
    writer.join();

    // Three of the five wanted bytes are waiting, so the first recv may return 3; the loop must
    // then store "de" from offset 3 on instead of returning early or overwriting "abc".
    ASSERT_TRUE(writeAll(pair.peer, "abc"));
    std::string got(5, '\0');
    std::thread late([&] { writeAll(pair.peer, "de"); });
    EXPECT_TRUE(AnySocket::recvData(pair.socket.get(), &got[0], 5));
    late.join();
    EXPECT_EQ(got, "abcde");
    pair.closePeer();
    // A peer that closes before the full length has arrived makes the call fail.
    EXPECT_FALSE(AnySocket::recvData(pair.socket.get(), &got[0], 1));
}

// Supplies just a type text, which is what comparing and printing an address use; no socket is
// ever created through it.
class TypedFactory final : public ISocketFactory {
public:
    explicit TypedFactory(std::string type) : m_type(std::move(type)) {}
    AnySocket* createSocket() override { return nullptr; }
    std::string getType() const override { return m_type; }

private:
    std::string m_type;
};

TEST(ExtAddress, EqualityAndText) {
    using communicator::ExtAddress;
    // Two separate objects with the same type text: addresses holding them must be equal, so
    // factories are compared by getType and not by pointer.
    const auto unixA = std::make_shared<TypedFactory>("UNIX_Socket");
    const auto unixB = std::make_shared<TypedFactory>("UNIX_Socket");
    const auto tcp = std::make_shared<TypedFactory>("TCP_Socket");
    struct Case {
        ExtAddress left, right;
        bool equal;
    };
    const Case cases[] = {
        {{"/p", 0, nullptr}, {"/p", 0, nullptr}, true}, {{"/p", 0, unixA}, {"/p", 0, unixB}, true},
        {{"/p", 0, unixA}, {"/p", 0, tcp}, false},      {{"/p", 0, unixA}, {"/p", 0, nullptr}, false},
        {{"/p", 0, nullptr}, {"/p", 0, unixA}, false},  {{"/p", 0, unixA}, {"/q", 0, unixA}, false},
        {{"/p", 0, unixA}, {"/p", 1, unixA}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.toString() + " vs " + c.right.toString());
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
    // Through an Address only host and port count.
    const communicator::Address& asAddress = cases[2].left;
    // The pair differs only in factory type and is unequal as ExtAddress above. Seen through the
    // base reference it is equal, so the static type of the left side picks the comparison.
    EXPECT_TRUE(asAddress == cases[2].right);

    EXPECT_EQ(ExtAddress("/var/run/tarvel/tvlagent_ipc", 0, unixA).toString(),
              "/var/run/tarvel/tvlagent_ipc : 0 : UNIX_Socket");
    // Without a factory the type is empty but its separator stays, so the text ends in a space.
    EXPECT_EQ(ExtAddress("/p", 7, nullptr).toString(), "/p : 7 : ");
    EXPECT_EQ(communicator::Address("/p", 7).toString(), "/p : 7");
}

// Pins down what a moved-from address holds, which differs between construction and assignment and
// between the two classes.
TEST(ExtAddress, MovesTakeTheSourcesHostAndFactory) {
    using communicator::Address;
    using communicator::ExtAddress;
    const auto factory = std::make_shared<TypedFactory>("UNIX_Socket");

    ExtAddress source("/a", 1, factory);
    const ExtAddress constructed(std::move(source));
    EXPECT_EQ(constructed.toString(), "/a : 1 : UNIX_Socket");
    // Move construction leaves the source with an empty host and no factory.
    EXPECT_EQ(source.host(), "");
    EXPECT_EQ(source.socketFactory(), nullptr);

    ExtAddress target("/t", 2, nullptr);
    ExtAddress from("/f", 3, factory);
    target = std::move(from);
    EXPECT_EQ(target.toString(), "/f : 3 : UNIX_Socket");
    EXPECT_EQ(from.host(), "/t");  // the hosts are swapped
    EXPECT_EQ(from.socketFactory(), nullptr);

    Address plainTarget("/x", 1);
    Address plainSource("/y", 2);
    plainTarget = std::move(plainSource);
    EXPECT_EQ(plainTarget.toString(), "/y : 2");
    // Only the host is swapped. The port is copied, so the source ends with the target's old host
    // "/x" and its own port 2.
    EXPECT_EQ(plainSource.toString(), "/x : 2");
    Address copied(std::move(plainTarget));
    EXPECT_EQ(plainTarget.toString(), "/y : 2");  // a moved-from Address keeps its values
}

TEST(HostInfo, AnswersWithoutLeavingDescriptorsOpen) {
    const std::size_t before = openDescriptorCount();
    const std::string mac = getMAC();
    const std::vector<std::string> ips = getLocalIPs();
    EXPECT_EQ(openDescriptorCount(), before);
    // Six pairs of hex digits and five colons make 17 characters.
    ASSERT_EQ(mac.size(), 17u) << mac;
    // Steps from pair to pair: i is 0, 3, 6, 9, 12 and 15. After the last pair i + 2 is 17, the
    // end of the text, so no colon is expected there.
    for (size_t i = 0; i < mac.size(); i += 3) {
        EXPECT_TRUE(allOf(mac.substr(i, 2), "0123456789abcdef")) << mac;
        EXPECT_TRUE(i + 2 == mac.size() || mac[i + 2] == ':') << mac;
    }
    // A host without addresses gives an empty list and passes; entries that are present must be
    // dotted IPv4, digits with exactly three dots.
    for (const std::string& ip : ips) {
        EXPECT_TRUE(allOf(ip, "0123456789.") && std::count(ip.begin(), ip.end(), '.') == 3) << ip;
    }
    EXPECT_FALSE(getHostname().empty());
}

}  // namespace
