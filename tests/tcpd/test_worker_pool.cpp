// The worker pool of the real daemon over its 10-second checks: it grows by 10 when every worker
// is running a command, stops at 40, and shrinks back to 20 once the scans end, giving back the
// threads.
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <set>

#include "daemon_harness.h"
#include "support/eventually.h"
#include "support/file_text.h"

using namespace tcpd_test;

namespace {

// A field of /proc/<pid>/status, such as Threads or VmSize (kB).
long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

bool waitForThreads(pid_t pid, long count, Millis timeout) {
    return eventually([&] { return statusField(pid, "Threads") == count; }, timeout, 20ms);
}

// Clients that each hold a connection on which one scan was sent.
class Clients {
public:
    void add(size_t count, const std::string& command) {
        for (size_t i = 0; i < count; ++i) {
            auto client = Client::connect();
            ASSERT_TRUE(client);
            ASSERT_TRUE(client->send(command));
            m_waiting.insert(client.get());
            m_all.push_back(std::move(client));
        }
    }
    // Collects replies until `total` clients have been answered or the time is up.
    size_t awaitAnswered(size_t total, Millis timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (answered() < total && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds;
            for (Client* client : m_waiting) {
                fds.push_back(pollfd{client->fd(), POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            for (Client* client : std::set<Client*>(m_waiting)) {
                for (const auto& fd : fds) {
                    if (fd.fd == client->fd() && (fd.revents & POLLIN)) {
                        EXPECT_EQ(client->readLine(1s), "200 ok\n");
                        m_waiting.erase(client);
                    }
                }
            }
        }
        return answered();
    }
    size_t answered() const { return m_all.size() - m_waiting.size(); }
    void closeAll() {
        m_waiting.clear();
        m_all.clear();
    }

private:
    std::vector<std::unique_ptr<Client>> m_all;
    std::set<Client*> m_waiting;
};

// A worker is busy while it runs a command, so every scan here holds its worker for 25 s; the
// pool is checked 10 s, 20 s, 30 s ... after the daemon starts.
constexpr auto kScanTime = 25s;

TEST(WorkerPool, GrowsWhenAllBusyUpToFortyAndShrinksBackToTwenty) {
    const std::string problem = isolationProblem();
    if (!problem.empty()) {
        GTEST_SKIP() << problem;
    }
    DaemonFolder folder;
    writeFile(folder.path() + "/clean.txt", "clean");
    auto daemon = Daemon::launch(folder, {{"TVL_STANDIN_DELAY_MS", std::to_string(Millis(kScanTime).count())}});
    ASSERT_TRUE(daemon->waitReady());
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = daemon->pid();

    // Main, listener and 20 workers (sanitizers may add threads of their own).
    std::this_thread::sleep_for(200ms);
    const long baseline = statusField(pid, "Threads");
    ASSERT_GE(baseline, 22);
    ASSERT_LE(baseline, 24);
    const std::string scan = "scan clean.txt";

    // 25 scans: 20 run, five wait for a worker until the first check finds all 20 busy.
    Clients clients;
    clients.add(25, scan);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(statusField(pid, "Threads"), baseline);
    EXPECT_TRUE(waitForThreads(pid, baseline + 10, 11s));

    // 15 more: the 30 workers are all busy at the second check, which adds the last ten.
    clients.add(15, scan);
    EXPECT_TRUE(waitForThreads(pid, baseline + 20, 11s));
    clients.add(5, scan);
    EXPECT_EQ(clients.awaitAnswered(1, 1s), 0u);

    // The first 20 scans end; five of the workers take the five waiting scans. The pool never
    // passes 40 and, with more than ten idle at the third check, sheds ten, then ten more.
    EXPECT_EQ(clients.awaitAnswered(20, std::chrono::duration_cast<Millis>(
                                            kScanTime + 2s - (std::chrono::steady_clock::now() - started))),
              20u);
    EXPECT_LE(statusField(pid, "Threads"), baseline + 20);
    const long peakSize = statusField(pid, "VmSize");
    EXPECT_TRUE(waitForThreads(pid, baseline + 10, 12s));
    EXPECT_TRUE(waitForThreads(pid, baseline, 12s));
    EXPECT_EQ(clients.awaitAnswered(45, 15s), 45u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Twenty retired workers gave back their stacks (8 MiB each; the C library may cache a few).
    EXPECT_LT(statusField(pid, "VmSize"), peakSize - 64 * 1024);
#else
    (void)peakSize;
#endif
    // Never below twenty: one more check with five idle workers changes nothing.
    clients.closeAll();
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(statusField(pid, "Threads"), baseline);

    daemon->terminate();
    EXPECT_EQ(daemon->waitExit(), 0);
    EXPECT_EQ(contractBreaches(readCallLog(folder.callLogPath())), std::vector<std::string>{});
}

}  // namespace
