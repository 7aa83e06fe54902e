// Clients that connect and send nothing, or only part of a command, against the real daemon:
// they must not keep anyone else from being served, and the time-outs close them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "support/eventually.h"
#include "support/file_text.h"

using namespace tcpd_test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kIdle = 1000;
constexpr size_t kOneByte = 40;  // as many as the pool's largest size
constexpr auto kTimeOut = 30s;   // the daemon's idle and read time-outs

size_t openDescriptors(pid_t pid) {
    size_t count = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// Whether the daemon has closed the connection (its end reads as end of file or reset).
bool closedByDaemon(const Client& client) {
    pollfd probe{client.fd(), POLLIN | POLLRDHUP, 0};
    if (poll(&probe, 1, 0) != 1) {
        return false;
    }
    char byte;
    return recv(client.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

size_t countClosed(const std::vector<std::unique_ptr<Client>>& clients) {
    size_t closed = 0;
    for (const auto& client : clients) {
        closed += closedByDaemon(*client) ? 1 : 0;
    }
    return closed;
}

TEST(Siege, IdleAndOneByteClientsDoNotKeepOthersWaitingAndAreClosedByTheTimeOuts) {
    const std::string problem = isolationProblem();
    if (!problem.empty()) {
        GTEST_SKIP() << problem;
    }
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GT(files.rlim_cur, kIdle + kOneByte + 64);

    DaemonFolder folder;
    writeFile(folder.path() + "/clean.txt", "clean");
    auto daemon = Daemon::launch(folder);
    ASSERT_TRUE(daemon->waitReady());
    const size_t baseline = openDescriptors(daemon->pid());

    const auto siegeStart = Clock::now();
    std::vector<std::unique_ptr<Client>> idle;
    std::vector<std::unique_ptr<Client>> oneByte;
    for (size_t i = 0; i < kIdle; ++i) {
        idle.push_back(Client::connect());
        ASSERT_TRUE(idle.back()) << i;
    }
    for (size_t i = 0; i < kOneByte; ++i) {
        oneByte.push_back(Client::connect());
        ASSERT_TRUE(oneByte.back()) << i;
        ASSERT_TRUE(oneByte.back()->send("S"));
    }
    // A slow client that keeps sending but never completes its command.
    auto trickle = Client::connect();
    ASSERT_TRUE(trickle);
    ASSERT_TRUE(trickle->send("scan "));
    // And one that is busy the whole time: its commands come further apart than nothing.
    auto steady = Client::connect();
    ASSERT_TRUE(steady);
    // A connection that sends nothing is accepted once the kernel's deferred accept gives it up
    // (a second or so); the bound is for a heavily loaded machine.
    // The count reported is the last one seen in the wait: read later, the time-outs may have
    // closed the connections already.
    size_t taken = 0;
    ASSERT_TRUE(eventually(
        [&] {
            taken = openDescriptors(daemon->pid());
            return taken >= baseline + kIdle + kOneByte + 2;
        },
        60s, 10ms))
        << "the daemon did not take every connection: " << taken << " descriptors, " << baseline << " before";
    // Each connection's idle time-out runs from its accept, at the latest now.
    const auto allTaken = Clock::now();
    EXPECT_EQ(ask(*steady, "scan clean.txt"), "200 ok\n");  // busy from its accept on

    // New clients are served at once, one after another, while the siege holds.
    for (int i = 0; i < 10; ++i) {
        auto client = Client::connect();
        ASSERT_TRUE(client);
        const auto asked = Clock::now();
        EXPECT_EQ(ask(*client, "scan clean.txt"), "200 ok\n") << i;
        // Far inside what one held worker would cost (the next pool check, 10 s away).
        EXPECT_LT(Clock::now() - asked, 1s) << i;
    }
    // A one-byte client that completes its command is served too.
    EXPECT_EQ(ask(*oneByte.back(), "CAN clean.txt\n"), "200 ok\n");

    // Until the time-outs nothing is closed; the active clients keep going.
    const auto quietUntil = siegeStart + kTimeOut - 5s;
    while (Clock::now() + 4s < quietUntil) {
        std::this_thread::sleep_for(4s);
        ASSERT_TRUE(trickle->send(" "));
        EXPECT_EQ(ask(*steady, "scan clean.txt"), "200 ok\n");
    }
    // No connection can have reached a time-out before this point (the earliest was accepted
    // after the siege began); a machine too slow to get here in time cannot tell.
    if (Clock::now() < siegeStart + kTimeOut - 1s) {
        EXPECT_EQ(countClosed(idle), 0u);
        EXPECT_EQ(countClosed(oneByte), 0u);
        EXPECT_FALSE(closedByDaemon(*trickle));
    }

    // Past the time-outs every idle and unfinished connection is closed, and only those.
    const auto closeWindow = std::chrono::duration_cast<Millis>(kTimeOut + 10s - (Clock::now() - allTaken));
    EXPECT_TRUE(eventually([&] { return countClosed(idle) == kIdle; }, closeWindow, 100ms))
        << countClosed(idle) << " of " << kIdle << " idle connections closed";
    // The one-byte client that finished its command went idle after its reply, a little later.
    EXPECT_TRUE(eventually([&] { return countClosed(oneByte) == kOneByte; }, 5s, 100ms))
        << countClosed(oneByte) << " of " << kOneByte << " one-byte connections closed";
    EXPECT_TRUE(closedByDaemon(*trickle)) << "bytes that trickle in do not extend the read time-out";
    EXPECT_GE(Clock::now() - siegeStart, kTimeOut);
    EXPECT_EQ(ask(*steady, "scan clean.txt"), "200 ok\n");
    EXPECT_TRUE(eventually([&] { return openDescriptors(daemon->pid()) <= baseline + 2; }, 5s, 10ms));

    idle.clear();
    oneByte.clear();
    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(), 0);
    EXPECT_EQ(contractBreaches(readCallLog(folder.callLogPath())), std::vector<std::string>{});
}

}  // namespace
