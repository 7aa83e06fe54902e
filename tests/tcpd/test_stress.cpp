// Many clients mixing single scans, folder scans and quits while SIGTERM arrives at a random
// moment: the daemon must stop cleanly (status 0, no engine call after its shutdown).
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "daemon_harness.h"
#include "support/file_text.h"

using namespace tcpd_test;

namespace {

// Runs three rounds, each with a new daemon on a folder of one clean and two infected files,
// loaded by forty threads of this loop. The threads share only the stop flag with the test, which
// sets it 500 ms after SIGTERM, so commands and connection attempts keep coming during the
// shutdown. Once the threads are joined and the daemon has exited, the engine call log is checked.
void clientLoop(const std::string& data, unsigned seed, const std::atomic<bool>& stop) {
    std::mt19937 random(seed);
    while (!stop) {
        auto client = Client::connect("127.0.0.1", 1s);
        if (!client) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        for (int command = 0; command < 20 && !stop; ++command) {
            // Of the ten values, 0 quits, 1 scans the folder, 2, 4, 6 and 8 scan the infected file
            // and 3, 5, 7 and 9 the clean one.
            const unsigned pick = random() % 10;
            if (pick == 0) {
                client->send("quit");
                break;
            }
            if (pick == 1) {
                bool closed = false;
                client->send("scan " + data);
                client->readUntilClosed(5s, closed);
                break;
            }
            const std::string file = data + (pick % 2 == 0 ? "/infected.bin" : "/clean.txt");
            if (ask(*client, "scan " + file).empty()) {
                break;  // closed: the engine is shutting down
            }
        }
    }
}

TEST(Stress, FortyClientsAndSigtermAtARandomMoment) {
    const std::string problem = isolationProblem();
    if (!problem.empty()) {
        GTEST_SKIP() << problem;
    }
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 3; ++round) {
        DaemonFolder folder;
        const std::string data = folder.path() + "/data";
        makeFolder(data);
        makeFolder(data + "/sub");
        writeFile(data + "/clean.txt", "clean");
        writeFile(data + "/infected.bin", infectedContent("Stress.Test"));
        writeFile(data + "/sub/deep.bin", infectedContent("Stress.Deep"));
        auto daemon = Daemon::launch(folder, {{"TVL_STANDIN_DELAY_MS", "2"}});
        ASSERT_TRUE(daemon->waitReady());

        std::atomic<bool> stop{false};
        // No ASSERT may stand between here and the joins: its early return would destroy joinable
        // threads, which ends the whole test program.
        std::vector<std::thread> clients;
        for (unsigned i = 0; i < 40; ++i) {
            // Seeds are drawn on this thread because the generator must not be shared, and
            // std::cref is needed because an atomic cannot be copied.
            clients.emplace_back(clientLoop, data, static_cast<unsigned>(random()), std::cref(stop));
        }
        // The remainder is 0 to 1199, so the wait is 300 to 1499 ms.
        const auto moment = std::chrono::milliseconds(300 + random() % 1200);
        SCOPED_TRACE("SIGTERM after " + std::to_string(moment.count()) + " ms");
        std::this_thread::sleep_for(moment);
        daemon->terminate();
        std::this_thread::sleep_for(500ms);
        stop = true;
        for (auto& client : clients) {
            client.join();
        }
        EXPECT_EQ(daemon->waitExit(15s), 0);

        const auto calls = readCallLog(folder.callLogPath());
        EXPECT_EQ(contractBreaches(calls), std::vector<std::string>{});
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().op, "Uninitialize");
        EXPECT_EQ(calls.back().get("alive"), "0");
        for (const auto& call : calls) {
            if (call.op == "CreateScanner") {
                EXPECT_LE(std::stoi(call.get("alive")), 40);
            }
        }
    }
}

}  // namespace
