// tvltcpd's process frame end to end: start-up, single instance, engine start failures, the
// listening address, and the SIGTERM shutdown with and without clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "daemon_harness.h"
#include "support/child_signal.h"
#include "support/eventually.h"
#include "support/file_text.h"

using namespace tcpd_test;

namespace {

constexpr const char* kPidFile = "/var/run/tvltcpd.pid";

std::vector<std::string> texts(const std::vector<SyslogEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.text);
    }
    return result;
}

// The daemon's TCP sockets on its port that belong to a connection it holds or is about to take
// (established, half-open or closed by the peer only), from its namespace's table.
size_t heldConnections(pid_t pid) {
    std::istringstream table(readFile("/proc/" + std::to_string(pid) + "/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    size_t held = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const unsigned port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        const unsigned code = std::stoul(state, nullptr, 16);
        // 1: established, 3: SYN_RECV (a deferred accept), 8: CLOSE_WAIT.
        held += port == kPort && (code == 1 || code == 3 || code == 8) ? 1 : 0;
    }
    return held;
}

class DaemonLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string problem = isolationProblem();
        if (!problem.empty()) {
            GTEST_SKIP() << problem;
        }
        unlink(kPidFile);
    }
};

TEST_F(DaemonLifecycle, StartsEngineWritesPidFileAndStopsOnSigterm) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    EXPECT_EQ(daemon->launcherStatus(), 0);
    ASSERT_TRUE(daemon->waitReady());

    struct stat info;
    ASSERT_EQ(stat(kPidFile, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(kPidFile), std::to_string(daemon->pid()));

    // The engine was created, initialised with the daemon's folder and started, in that order.
    auto calls = readCallLog(folder.callLogPath());
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "CreateInstance");
    EXPECT_EQ(calls[0].get("flags"), "0xf0000");
    EXPECT_EQ(calls[1].op, "Initialize");
    EXPECT_EQ(calls[1].get("folder"), folder.path());
    EXPECT_EQ(calls[1].get("size"), std::to_string(folder.path().size() + 1));
    EXPECT_EQ(calls[2].op, "Start");
    EXPECT_EQ(calls[2].get("arg"), "-1");

    // A relative path resolves against the daemon's (the engine's) folder.
    writeFile(folder.path() + "/relative.bin", infectedContent("Rel.Test"));
    auto client = Client::connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(ask(*client, "scan relative.bin"), "403 File 'relative.bin' infected: 'Rel.Test'\n");

    client.reset();
    daemon->terminate();
    // Prompt: the listener's wait between pool checks does not delay the stop.
    EXPECT_EQ(daemon->waitExit(5s), 0);

    const auto log = daemon->syslog();
    ASSERT_EQ(texts(log), (std::vector<std::string>{"starting tvltcpd", "closing tvltcpd"}));
    for (const auto& entry : log) {
        EXPECT_EQ(entry.priority, LOG_INFO);
        EXPECT_EQ(entry.facility, LOG_USER);
        EXPECT_EQ(entry.ident, "tvltcpd");
    }
    calls = readCallLog(folder.callLogPath());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "Uninitialize");
    EXPECT_EQ(calls.back().get("arg"), "0");
    EXPECT_EQ(calls.back().get("alive"), "0");
    EXPECT_TRUE(contractBreaches(calls).empty());
    // The pid file stays, with the id of the process that ended.
    EXPECT_EQ(readFile(kPidFile), std::to_string(daemon->pid()));
}

TEST_F(DaemonLifecycle, SecondInstanceIsRefusedAndLeavesTheFirstUntouched) {
    DaemonFolder folder;
    auto first = Daemon::launch(folder);
    ASSERT_TRUE(first->waitReady());

    DaemonFolder otherFolder;
    auto second = Daemon::launch(otherFolder);
    EXPECT_EQ(second->waitExit(), 1);
    ASSERT_EQ(second->syslog().size(), 1u);
    EXPECT_EQ(second->syslog()[0].text, "tvltcpd is already running");
    EXPECT_EQ(second->syslog()[0].priority, LOG_ERR);
    // The lock is taken before the file is truncated.
    EXPECT_EQ(readFile(kPidFile), std::to_string(first->pid()));
    // The second instance never loaded the engine.
    EXPECT_TRUE(readCallLog(otherFolder.callLogPath()).empty());

    auto client = Client::connect();
    ASSERT_TRUE(client);
    writeFile(folder.path() + "/clean.txt", "clean");
    EXPECT_EQ(ask(*client, "scan " + folder.path() + "/clean.txt"), "200 ok\n");
    client.reset();
    first->terminate();
    EXPECT_EQ(first->waitExit(), 0);
}

TEST_F(DaemonLifecycle, EngineStartFailuresEndWithStatusOne) {
    struct Case {
        const char* label;
        bool withEngine;
        const char* failing;
        std::vector<std::string> expectedCalls;
    };
    const Case cases[] = {
        {"no engine library", false, "", {}},
        {"CreateInstance fails", true, "CreateInstance", {"CreateInstance"}},
        {"Initialize fails", true, "Initialize", {"CreateInstance", "Initialize"}},
        // A host that started badly is uninitialised again.
        {"Start fails", true, "Start", {"CreateInstance", "Initialize", "Start", "Uninitialize"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        unlink(kPidFile);
        DaemonFolder folder(c.withEngine);
        auto daemon = Daemon::launch(folder, {{"TVL_STANDIN_FAIL", c.failing}});
        EXPECT_EQ(daemon->waitExit(), 1);
        ASSERT_EQ(daemon->syslog().size(), 1u);
        EXPECT_EQ(daemon->syslog()[0].text, "antivirus engine init failed");
        EXPECT_EQ(daemon->syslog()[0].priority, LOG_ERR);
        // The pid file was written before the engine was started.
        EXPECT_EQ(readFile(kPidFile), std::to_string(daemon->pid()));
        const auto calls = readCallLog(folder.callLogPath());
        EXPECT_EQ(opsOf(calls), c.expectedCalls);
    }
}

TEST_F(DaemonLifecycle, PositiveStartResultCountsAsStarted) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder, {{"TVL_STANDIN_START_RC", "1"}});
    ASSERT_TRUE(daemon->waitReady());
    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(), 0);
}

TEST_F(DaemonLifecycle, SigtermWaitsForAConnectedClientWhoseNextScanIsClosed) {
    DaemonFolder folder;
    writeFile(folder.path() + "/clean.txt", "clean");
    auto daemon = Daemon::launch(folder);
    ASSERT_TRUE(daemon->waitReady());
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_EQ(ask(*client, "scan clean.txt"), "200 ok\n");

    daemon->terminate();
    // The engine is shut down at once; the process waits for the client's worker.
    auto isUninitialize = [&] {
        for (const auto& call : readCallLog(folder.callLogPath())) {
            if (call.op == "Uninitialize") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(eventually(isUninitialize, 5s, 10ms));
    EXPECT_EQ(daemon->waitExit(300ms), -1);

    // Commands that need no engine are still answered; a scan closes without a reply.
    EXPECT_EQ(ask(*client, "hello"), "500 command unrecognized\n");
    ASSERT_TRUE(client->send("scan clean.txt"));
    bool closed = false;
    EXPECT_EQ(client->readUntilClosed(5s, closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(daemon->waitExit(5s), 0);
    EXPECT_TRUE(daemon->waitForLog("closing tvltcpd", 1s));
    EXPECT_TRUE(contractBreaches(readCallLog(folder.callLogPath())).empty());
}

TEST_F(DaemonLifecycle, ScanInProgressFinishesBeforeEngineShutdown) {
    DaemonFolder folder;
    writeFile(folder.path() + "/slow.bin", infectedContent("Slow.Test"));
    auto daemon = Daemon::launch(folder, {{"TVL_STANDIN_DELAY_MS", "1000"}});
    ASSERT_TRUE(daemon->waitReady());
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("scan slow.bin"));
    std::this_thread::sleep_for(300ms);  // the scan is under way
    daemon->terminate();

    EXPECT_EQ(client->readLine(), "403 File 'slow.bin' infected: 'Slow.Test'\n");
    client.reset();
    EXPECT_EQ(daemon->waitExit(5s), 0);
    const auto calls = readCallLog(folder.callLogPath());
    EXPECT_TRUE(contractBreaches(calls).empty());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "Uninitialize");
    EXPECT_EQ(calls.back().get("alive"), "0");
}

TEST_F(DaemonLifecycle, SigtermRightAfterStartupStillStops) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    ASSERT_TRUE(daemon->waitForLog("starting tvltcpd"));
    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(5s), 0);
}

TEST_F(DaemonLifecycle, PortTakenEndsWithTheBindErrorAndStatusZero) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    // Earlier tests' connections may linger; a live listener still keeps the port to itself.
    const int on = 1;
    setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(65432);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(taken, 1), 0);

    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    EXPECT_EQ(daemon->waitExit(), 0);
    close(taken);
    const auto log = daemon->syslog();
    // The listener thread reports the bind failure while the main thread logs that it started,
    // so those two lines come in either order; the closing line is last.
    const std::string bindError = "can't bind address(127.0.0.1) port(65432): Address already in use";
    const std::vector<std::string> lines = texts(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.begin() + 2),
              (std::multiset<std::string>{"starting tvltcpd", bindError}));
    EXPECT_EQ(lines[2], "closing tvltcpd");
    for (const auto& entry : log) {
        if (entry.text == bindError) {
            EXPECT_EQ(entry.priority, LOG_ERR);
        }
    }
}

TEST_F(DaemonLifecycle, PidFileLinkIsNotFollowed) {
    const std::string target = "/run/tcpd-pid-target";
    writeFile(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), kPidFile), 0);
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    EXPECT_EQ(daemon->waitExit(), 1);
    ASSERT_EQ(daemon->syslog().size(), 1u);
    EXPECT_EQ(daemon->syslog()[0].text, "can't open /var/run/tvltcpd.pid: Too many levels of symbolic links");
    EXPECT_EQ(readFile(target), "precious");
    unlink(kPidFile);
    unlink(target.c_str());
}

TEST_F(DaemonLifecycle, ListensOnLoopbackUnlessToldOtherwise) {
    struct Case {
        const char* setting;  // nullptr: not set
        bool loopbackOnly;
    };
    const Case cases[] = {{nullptr, true}, {"127.0.0.1", true}, {"0.0.0.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        DaemonFolder folder;
        Environment environment;
        if (c.setting != nullptr) {
            environment["TVLTCPD_LISTEN_ADDRESS"] = c.setting;
        }
        auto daemon = Daemon::launch(folder, environment);
        ASSERT_TRUE(daemon->waitReady());
        // 127.0.0.2 is another address of this namespace's loopback device.
        EXPECT_EQ(Client::connect("127.0.0.2", 2s) == nullptr, c.loopbackOnly);
        daemon->terminate();
        EXPECT_EQ(daemon->waitExit(), 0);
    }
}

TEST_F(DaemonLifecycle, InvalidListenAddressIsRefusedAtStartup) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder, {{"TVLTCPD_LISTEN_ADDRESS", "every.where"}});
    // Refused before the daemon goes to the background, so its caller sees the status.
    EXPECT_EQ(daemon->launcherStatus(), 1);
    EXPECT_TRUE(SyslogCapture::instance().waitFor(0, "invalid listen address(every.where)", 5s));
}

TEST_F(DaemonLifecycle, PidFileIsMode0644WhateverTheUmask) {
    DaemonFolder folder;
    const mode_t previous = umask(077);
    auto daemon = Daemon::launch(folder);
    umask(previous);
    ASSERT_TRUE(daemon->waitReady());
    struct stat info;
    ASSERT_EQ(stat(kPidFile, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(), 0);
}

TEST_F(DaemonLifecycle, SigintAndSigquitStopLikeSigterm) {
    for (int signalNumber : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        DaemonFolder folder;
        auto daemon = Daemon::launch(folder);
        ASSERT_TRUE(daemon->waitReady());
        ASSERT_TRUE(signalChild(daemon->pid(), signalNumber));
        // Exit status 0 (not death by the signal), the closing line and the engine's shutdown.
        EXPECT_EQ(daemon->waitExit(), 0);
        EXPECT_EQ(texts(daemon->syslog()), (std::vector<std::string>{"starting tvltcpd", "closing tvltcpd"}));
        const auto calls = readCallLog(folder.callLogPath());
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().op, "Uninitialize");
    }
}

// A folder whose hit lines (about 16 MB) are more than the socket buffers between the daemon
// and a client can hold, so that the daemon's sends block while the client does not read.
constexpr int kFloodFiles = 16000;
std::string floodFolder(const DaemonFolder& folder) {
    std::string flood = folder.path() + "/flood";
    makeFolder(flood);
    for (char c : {'a', 'b'}) {
        flood += "/" + std::string(250, c);
        makeFolder(flood);
    }
    for (int i = 0; i < kFloodFiles; ++i) {
        writeFile(flood + "/" + std::to_string(i) + std::string(240, 'f'), infectedContent(std::string(120, 'N')));
    }
    return folder.path() + "/flood";
}

// Starts a folder scan of the flood on a client that then reads nothing; null on a failure.
std::unique_ptr<Client> startFloodWalk(const DaemonFolder& folder, Daemon& daemon) {
    const std::string flood = floodFolder(folder);
    auto walker = daemon.waitReady() ? Client::connect() : nullptr;
    if (!walker || !walker->send("scan " + flood)) {
        ADD_FAILURE() << "the flood walk did not start";
        return nullptr;
    }
    return walker;
}

TEST_F(DaemonLifecycle, SigtermEndsWhileClientsDoNotReadOrStayIdle) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    auto walker = startFloodWalk(folder, *daemon);
    ASSERT_TRUE(walker);
    auto idle = Client::connect();
    ASSERT_TRUE(idle);
    ASSERT_EQ(ask(*idle, "hello"), "500 command unrecognized\n");
    std::this_thread::sleep_for(2s);  // the walk's sends are blocked by now

    daemon->terminate();
    // Once blocked for good; now the grace period, then both connections are shut down.
    EXPECT_EQ(daemon->waitExit(15s), 0);
    EXPECT_TRUE(daemon->waitForLog("closing tvltcpd", 1s));
    bool closed = false;
    idle->readUntilClosed(5s, closed);
    EXPECT_TRUE(closed);
    // The lock went with the process: a new instance starts.
    auto next = Daemon::launch(folder);
    EXPECT_TRUE(next->waitReady());
    next->terminate();
    EXPECT_EQ(next->waitExit(), 0);
    EXPECT_TRUE(contractBreaches(readCallLog(folder.callLogPath())).empty());
}

TEST_F(DaemonLifecycle, AClientThatDoesNotReadLosesItsConnectionAfterTheSendTimeout) {
    DaemonFolder folder;
    auto daemon = Daemon::launch(folder);
    auto walker = startFloodWalk(folder, *daemon);
    ASSERT_TRUE(walker);
    std::this_thread::sleep_for(8s);  // past the daemon's 5-second send time-out
    // The walk was ended: what arrives stops short of the hits and of a final line.
    bool closed = false;
    const std::string received = walker->readUntilClosed(10s, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(received.find("403 File "), std::string::npos);
    EXPECT_LT(std::count(received.begin(), received.end(), '\n'), kFloodFiles);
    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(), 0);
}

// Tests take the daemon's descriptor count right after waitReady as its idle baseline, which
// holds only once the daemon has let go of the readiness probe's connection.
TEST_F(DaemonLifecycle, WaitReadyReturnsOnlyOnceTheDaemonHasClosedTheProbeConnection) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        DaemonFolder folder;
        auto daemon = Daemon::launch(folder);
        ASSERT_TRUE(daemon->waitReady());
        EXPECT_EQ(heldConnections(daemon->pid()), 0u);
        daemon->terminate();
        EXPECT_EQ(daemon->waitExit(), 0);
    }
}

}  // namespace
