// Connector and listener threads through the communicator: callback sequences and texts, the
// peer check, accept naming, stopping, and the back-off of a failing accept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>

#include "communicator_fixture.h"
#include "ipc/communicator.h"
#include "ipc_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace ipctest;
using communicator::Communicator;
using communicator::ExtAddress;

using Events = std::vector<std::string>;

using ConnectorListenerTest = CommunicatorThreadsTest;

// Runs a table of failing attempts through one communicator. The first three cases get a socket
// and report Started before the failure. The last two fail before there is a socket, so their
// lists lack Started, yet Finished still closes the sequence.
TEST_F(ConnectorListenerTest, ConnectorCallbacksAndTexts) {
    struct Case {
        const char* name;
        // Brings the path into the state the case needs and returns the address to connect to. It
        // runs right before the connect, so the state is fresh.
        std::function<ExtAddress(const std::string& path)> prepare;
        Events events;
        // Builds the expected log text from the address's own string, since the temporary folder
        // in it is not known before the run.
        std::function<std::string(const std::string& key)> text;
    };
    const auto unixFactory = std::make_shared<TestSocketFactory>();
    // Keeps the full listeners open until the test ends. If one were closed early, the attempt
    // would be refused at once (ECONNREFUSED) and not run into its timeout.
    std::vector<std::unique_ptr<FullBacklogListener>> busy;
    const std::vector<Case> cases = {
        {"missing path",
         [&](const std::string& path) { return ExtAddress(path, 0, unixFactory); },
         {"Started", "Failure", "Finished"},
         [](const std::string& key) { return "Couldn't connect to " + key + " Error:" + std::to_string(ENOENT); }},
        {"socket file without a listener",
         [&](const std::string& path) {
             // Binding creates the socket file and closing the descriptor does not remove it, so
             // the path exists with nobody listening. That gives ECONNREFUSED, where a missing
             // path gives ENOENT.
             const int fd = listenRaw(path);
             ::close(fd);
             // The address is built after the close, so the attempt cannot find the listener still
             // up.
             return ExtAddress(path, 0, unixFactory);
         },
         {"Started", "Failure", "Finished"},
         [](const std::string& key) {
             return "Couldn't connect to " + key + " Error:" + std::to_string(ECONNREFUSED);
         }},
        {"listener whose backlog stays full",
         [&](const std::string& path) {
             // Moved into the outer vector because the listener has to outlive this lambda; a
             // local one would be gone before the connect starts.
             busy.push_back(std::make_unique<FullBacklogListener>(path));
             return ExtAddress(path, 0, unixFactory);
         },
         {"Started", "Failure", "Finished"},
         [](const std::string& key) { return "Couldn't connect to " + key + " Error:" + std::to_string(ETIMEDOUT); }},
        {"factory without a socket",
         [&](const std::string& path) {
             // With this flag the factory hands out no socket, so the attempt ends at allocation
             // and the path is not touched.
             return ExtAddress(path, 0, std::make_shared<TestSocketFactory>("UNIX_Socket", true));
         },
         {"Failure", "Finished"},
         [](const std::string& key) { return "Couldn't allocate the socket " + key; }},
        {"no socket factory",
         [&](const std::string& path) { return ExtAddress(path, 0, nullptr); },
         {"Failure", "Finished"},
         [](const std::string& key) { return "Invalid socket factory parameter" + key; }},
    };
    // Gives each case a path of its own (c0, c1 and so on). A socket file left by one case cannot
    // affect the next, and an expected text cannot match a line logged for an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtAddress address = c.prepare(dir.file("c" + std::to_string(n++)));
        auto delegate = std::make_shared<RecordingConnectorDelegate>();
        // Returns 0 even for the address with a null socket factory: what goes wrong during the
        // attempt is reported through the delegate and not through this result.
        ASSERT_EQ(comm.connect(address, factory, nullptr, "", delegate), 0);
        // The attempt runs on its own thread, so the events may be compared only after Finished
        // has arrived.
        ASSERT_TRUE(delegate->waitFinished());
        EXPECT_EQ(delegate->events(), c.events);
        EXPECT_TRUE(log.has("Connector RUN"));
        EXPECT_TRUE(log.has(c.text(address.toString()))) << c.text(address.toString());
        // The closing line belongs to a successful attempt; the next test waits for it. Nothing
        // clears the log inside this loop, so the check covers the earlier cases too.
        EXPECT_FALSE(log.has("Connector FINISH"));
        // The connection factory is asked for a connection only after a successful connect, so a
        // failed attempt must leave its count at zero.
        EXPECT_EQ(factory->created(), 0u);
    }
}

// Follows one connection from the attempt to data in both directions. The peer is a plain socket,
// so the bytes are checked without the library's own code on the far side.
TEST_F(ConnectorListenerTest, ASuccessfulConnectStartsTheConnection) {
    const std::string path = dir.file("agent");
    // Listening is enough for the connect to succeed: the kernel completes it through the backlog,
    // which is why acceptRaw may come after Finished.
    const int listening = listenRaw(path);
    ASSERT_GE(listening, 0);
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    const ExtAddress address(path, 0, std::make_shared<TestSocketFactory>());
    // The name given here is the key that sendData uses below to find the connection.
    ASSERT_EQ(comm.connect(address, factory, nullptr, "named", delegate), 0);
    ASSERT_TRUE(delegate->waitFinished());
    EXPECT_EQ(delegate->events(), (Events{"Started", "Connected", "Finished"}));
    // The connector writes its last line just after it reported Finished.
    EXPECT_TRUE(log.waitFor("Connector FINISH"));
    ASSERT_EQ(factory->created(), 1u);
    const int peer = acceptRaw(listening);
    ASSERT_GE(peer, 0);
    // Succeeds only if the connection was registered under its name by the time Finished was
    // reported.
    EXPECT_EQ(comm.sendData("hello", 5, "named"), 0);
    // Nine bytes are the 4-byte length prefix plus the 5 bytes of "hello".
    EXPECT_EQ(readExact(peer, 9), frame("hello"));
    ASSERT_TRUE(writeAll(peer, frame("back")));
    // The probe is filled by the connection's own thread, so the check polls until the payload
    // shows up without its prefix.
    ASSERT_TRUE(eventually([&] { return factory->probes()[0]->snapshot() == Events{"back"}; }));
    ::close(peer);
    ::close(listening);
}

// Stops an attempt that is known to be in progress, because the socket factory holds it at a
// latch. The path need not exist, as the attempt does not get as far as using it.
TEST_F(ConnectorListenerTest, StopConnectorEndsARunningAttempt) {
    const auto latchFactory = std::make_shared<LatchSocketFactory>();
    const ExtAddress address("/held", 0, latchFactory);
    auto delegate = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address, factory, nullptr, "", delegate), 0);
    // Without this wait the stop could come before the thread has entered the socket code, and the
    // test would cover a different case.
    ASSERT_TRUE(latchFactory->entered->wait());
    ASSERT_TRUE(comm.isActiveConnector(address));
    // The same address is looked up separately for connectors and listeners; a running connector
    // must not show up as a listener.
    EXPECT_FALSE(comm.isActiveListener(address));
    comm.stopConnector(address);
    // Read without waiting on purpose: stopConnector may return only after the thread has reported
    // its last event and left the active set.
    EXPECT_EQ(delegate->events(), (Events{"Started", "Failure", "Finished"}));
    EXPECT_FALSE(comm.isActiveConnector(address));
    EXPECT_EQ(comm.activeConnectorCount(), 0u);
    // A second stop finds nothing under this address. It must return and log the fact, not block
    // or fail.
    comm.stopConnector(address);
    EXPECT_TRUE(log.has("Connector not found: " + address.toString()));
}

// Separates the two ways a listen can fail: a bad parameter is refused in the call itself, while a
// failed bind surfaces later on the listener's thread.
TEST_F(ConnectorListenerTest, AListenerThatCannotBindReportsOnlyTheFailure) {
    auto delegate = std::make_shared<RecordingListenerDelegate>();
    const ExtAddress address(dir.file("missing/folder/s"), 0, std::make_shared<TestSocketFactory>());
    // True means that the listener was launched, not that it is bound. The missing parent folder
    // is found out afterwards, as ENOENT from the bind.
    ASSERT_TRUE(comm.listen(address, factory, "", delegate));
    ASSERT_TRUE(delegate->waitFor("Failure"));
    // The listener leaves the active set by itself after the failure, with no stopListener call.
    // This may happen shortly after the event, hence the polling.
    ASSERT_TRUE(eventually([&] { return !comm.isActiveListener(address); }));
    // Neither Started nor Finished appears: a listener reports those only if it was bound.
    EXPECT_EQ(delegate->events(), (Events{"Failure"}));
    EXPECT_TRUE(log.has("Couldn't bind the socket " + address.toString() + " Error:" + std::to_string(ENOENT)));
    // A null connection factory is refused before anything is launched, so the false and the log
    // line are there as soon as the call returns.
    EXPECT_FALSE(comm.listen(address, nullptr, "", delegate));
    EXPECT_EQ(log.lines().back(), "Incorrect parameters");
}

// Two clients connect to one named listener. The test then checks that their connections are told
// apart, that data reaches the right one, and that a stop ends the blocked accept.
TEST_F(ConnectorListenerTest, AcceptedConnectionsGetNamesOfTheirOwnAndStopWakesAccept) {
    auto delegate = std::make_shared<RecordingListenerDelegate>();
    const ExtAddress address(dir.file("listen"), 0, std::make_shared<TestSocketFactory>());
    ASSERT_TRUE(comm.listen(address, factory, "L", delegate));
    ASSERT_TRUE(delegate->waitFor("Started"));
    // An address can have one listener at a time. The refused second call must leave the first one
    // running, which the connects below depend on.
    EXPECT_FALSE(comm.listen(address, factory, "L", delegate));
    EXPECT_TRUE(log.has("Already listening: " + address.toString()));

    const int first = connectRaw(address.host());
    const int second = connectRaw(address.host());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Both the creation and the connected callback are awaited, because the name is read from the
    // probes next.
    ASSERT_TRUE(eventually([&] {
        const auto probes = factory->probes();
        return probes.size() == 2 && probes[0]->connects() == 1 && probes[1]->connects() == 1;
    }));
    const auto probes = factory->probes();
    // rfind with position 0 compares the start of the string only. The listener's name "L" is a
    // prefix here, and what follows "__" must make the names differ.
    EXPECT_EQ(probes[0]->nameSeen().rfind("L__", 0), 0u) << probes[0]->nameSeen();
    EXPECT_EQ(probes[1]->nameSeen().rfind("L__", 0), 0u) << probes[1]->nameSeen();
    EXPECT_NE(probes[0]->nameSeen(), probes[1]->nameSeen());
    // Probes are stored in the order of accepting, which for this listener is the order of
    // connecting, so the second client belongs to probes[1].
    ASSERT_TRUE(writeAll(second, frame("from the second")));
    ASSERT_TRUE(eventually([&] { return probes[1]->snapshot() == Events{"from the second"}; }));

    {
        // stopListener must wake the thread blocked in accept.
        const auto started = std::chrono::steady_clock::now();
        comm.stopListener(address);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    EXPECT_FALSE(comm.isActiveListener(address));
    // Compared without a wait: Finished must have been delivered before stopListener returned.
    EXPECT_EQ(delegate->events(), (Events{"Started", "NewConnection", "NewConnection", "Finished"}));
    EXPECT_TRUE(log.has("Listener FINISH"));
    ::close(first);
    ::close(second);
}

// Calls stop immediately after listen, so it can land at any point of the thread's start-up. A
// wake-up lost before the thread reaches accept would leave stopListener waiting; fifty rounds
// vary the timing.
TEST_F(ConnectorListenerTest, StoppingAListenerRightAfterListenDoesNotHang) {
    for (int round = 0; round < 50; ++round) {
        // A fresh path per round keeps a socket file from an earlier round out of the next bind.
        const ExtAddress address(dir.file("quick" + std::to_string(round)), 0, std::make_shared<TestSocketFactory>());
        // A null delegate is allowed: the listener then runs without reporting to anyone.
        ASSERT_TRUE(comm.listen(address, factory, "", nullptr));
        comm.stopListener(address);
        EXPECT_FALSE(comm.isActiveListener(address));
    }
}

// An accept that keeps failing (here: no descriptor left for the accepted connection) is retried
// after a pause, not in a tight loop.
TEST_F(ConnectorListenerTest, AFailingAcceptBacksOff) {
    auto delegate = std::make_shared<RecordingListenerDelegate>();
    const ExtAddress address(dir.file("busy"), 0, std::make_shared<TestSocketFactory>());
    ASSERT_TRUE(comm.listen(address, factory, "", delegate));
    ASSERT_TRUE(delegate->waitFor("Started"));
    // The address structure is prepared now, while descriptors are still plentiful, and serves
    // both connects.
    const sockaddr_un target = unixAddress(address.host());
    // One connection accepted first, with descriptors to spare: UndefinedBehaviorSanitizer checks a
    // virtual call's type the first time it sees it and cannot do so once every descriptor is taken.
    const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::connect(first, reinterpret_cast<const sockaddr*>(&target), sizeof(target)), 0);
    // The listener must be done with the first connection before the limit drops, otherwise its
    // set-up would compete for the last descriptors.
    ASSERT_TRUE(eventually([&] { return factory->created() == 1; }));
    // Created before the limit is lowered, since no new socket could be opened afterwards. Its
    // number also serves to pick the new limit.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The soft limit is one above the highest number that may be handed out. If client is 12, the
    // limit becomes 13 and 12 is the last usable number; descriptors already open above it keep
    // working.
    lowered.rlim_cur = static_cast<rlim_t>(client + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;  // take every lower number that is still free
    // dup returns the lowest free number, so this fills each gap below the limit and ends when the
    // call fails.
    for (int fd; (fd = ::dup(client)) >= 0;) {
        fillers.push_back(fd);
    }
    // Connecting uses the descriptor that client already has, so it works although no new one can
    // be opened.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof(target)), 0);
    // Long enough for several retries at about 100 ms each, while a loop without a pause would log
    // far more than ten failures in this time.
    std::this_thread::sleep_for(500ms);
    // Copied before the limit is raised again, so the count covers just the starved period.
    const auto lines = log.lines();
    // The hard limit was left alone, so the soft one may go back to its old value. This comes
    // first so that the later steps have descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int fd : fillers) {
        ::close(fd);
    }

    int failures = 0;
    for (const auto& line : lines) {
        // Matches the start of the line and leaves the error number open.
        failures += line.rfind("Accept failed on: " + address.toString() + " Error:", 0) == 0 ? 1 : 0;
    }
    // The lower bound shows that the shortage really reached accept; without it the upper bound
    // would pass even if nothing had failed.
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 10);                                           // about one every 100 ms
    ASSERT_TRUE(eventually([&] { return factory->created() == 2; }));  // accepted once descriptors are back
    ::close(client);
    ::close(first);
}

// The connector accepts only a peer running as the required user (root unless told otherwise):
// a listener run by a child under another uid is refused, and accepted once that uid is required.
TEST_F(ConnectorListenerTest, APeerUnderAnotherUidIsRefused) {
    // Only root may switch the child to another uid, and a peer under the same uid would prove
    // nothing.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the peer under another uid";
    }
    constexpr uid_t kOther = 65534;
    const std::string folder = dir.file("peer");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The child binds its socket inside this folder after giving up root, so it needs write access
    // there.
    ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    // Lets the other uid pass through the temporary folder to reach the one below it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = folder + "/agent";
    // The child writes one byte here once it is listening, which saves the parent from guessing a
    // delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        // The group has to change first: after setuid the process is no longer root and may not
        // change it. The exit codes 3 and 4 tell the two set-up failures apart.
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) {
            ::_exit(3);
        }
        // Listening starts after the switch of uid, because the credentials a Unix socket shows to
        // a connecting peer are those of the process at the time it called listen.
        const int listening = listenRaw(path);
        if (listening < 0) {
            ::_exit(4);
        }
        (void)!::write(ready[1], "r", 1);
        // Two rounds match the two connects below, the refused and the accepted one. The child
        // then exits by itself.
        for (int i = 0; i < 2; ++i) {
            const int peer = ::accept(listening, nullptr, nullptr);
            char byte;
            // Reads and discards until the parent's side closes, so the child keeps the connection
            // open for as long as the parent does.
            while (peer >= 0 && ::read(peer, &byte, 1) > 0) {
            }
            ::close(peer);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child listens. If the child exits early, the read returns 0, because the
    // parent has closed its own write end, and the assertion fails without hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    // Captures what goes to the logger, apart from the lines collected in log; the refusal has to
    // appear in both.
    LogCapture errors;
    const ExtAddress address(path, 0, std::make_shared<TestSocketFactory>());
    comm.setRequiredPeerUid(0);
    auto refused = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address, factory, nullptr, "", refused), 0);
    ASSERT_TRUE(refused->waitFinished());
    // The refusal comes after Started, since the peer's uid can be read only from a connected
    // socket.
    EXPECT_EQ(refused->events(), (Events{"Started", "Failure", "Finished"}));
    EXPECT_EQ(factory->created(), 0u);
    const std::string text = "Refused the peer on " + address.toString() + ": it runs as uid 65534, not 0";
    EXPECT_TRUE(log.has(text));
    const auto logged = errors.entries();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), std::make_pair(static_cast<int>(logger::LEVEL_ERROR), "[Connector::run] " + text));

    // Same listener and same address; only the required uid changes, so the different outcome is
    // due to the check alone.
    comm.setRequiredPeerUid(kOther);
    auto accepted = std::make_shared<RecordingConnectorDelegate>();
    ASSERT_EQ(comm.connect(address, factory, nullptr, "", accepted), 0);
    ASSERT_TRUE(accepted->waitFinished());
    EXPECT_EQ(accepted->events(), (Events{"Started", "Connected", "Finished"}));
    EXPECT_EQ(factory->created(), 1u);
    // Ends the child's second read loop; without it the child would wait on until its alarm.
    comm.closeAllConnections();

    int status = 0;
    // Polls with WNOHANG so that a stuck child fails the test and does not block it. The call
    // returns the child's pid once it has been reaped.
    ASSERT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    // A child ended by its alarm was killed by a signal, so WIFEXITED is false and the raw status
    // is printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
