// The single-instance test with real processes: a running first instance, a clean exit, a
// killed one that leaves its lock and socket behind, and a lock naming a reused process id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_signal.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A temporary folder stands in for the user's runtime folder; it holds the instances' socket.
using RuntimeDir = SocketTempDir;

const std::string kLock = "single_instance_probe.lock";
const std::string kSocket = "single_instance_probe.socket";

using Environment = std::vector<std::pair<std::string, std::string>>;

// One run of the probe program, with its standard input and output on pipes.
class Probe {
public:
    Probe(const char* mode, const RuntimeDir& runtime) : Probe(mode, {{"XDG_RUNTIME_DIR", runtime.path()}}) {}
    Probe(const char* mode, const Environment& environment) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (const auto& variable : environment) {
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            }
            execl(PROBE_PATH, PROBE_PATH, mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~Probe() {
        closeInput();
        if (m_pid > 0 && !m_reaped) {
            signalChild(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) {
            close(m_output);
        }
    }

    pid_t pid() const { return m_pid; }

    // The first line the probe prints, or "" when none comes within the deadline.
    std::string firstLine() {
        std::string line;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            pollfd readable = {m_output, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char c;
            if (read(m_output, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
        return line;
    }

    // Closing the input asks a holding probe to exit cleanly.
    void closeInput() {
        if (m_input >= 0) {
            close(m_input);
            m_input = -1;
        }
    }

    // The exit code, or -1 when the process has not ended within the deadline.
    int waitForExit() {
        int status = 0;
        if (!eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(10),
                        std::chrono::milliseconds(10))) {
            return -1;
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void killHard() {
        signalChild(m_pid, SIGKILL);
        waitForExit();
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_reaped = false;
};

// Starts a first instance and kills it, so that its lock and socket stay behind.
void crashFirstInstance(const RuntimeDir& runtime) {
    Probe crashed("hold", runtime);
    ASSERT_EQ(crashed.firstLine(), "first");
    crashed.killHard();
}

// A new start becomes the first instance, and the start after it sees it running.
void expectNewFirstInstance(const RuntimeDir& runtime) {
    Probe next("hold", runtime);
    EXPECT_EQ(next.firstLine(), "first");
    Probe later("check", runtime);
    EXPECT_EQ(later.firstLine(), "running");
}

TEST(SingleInstance, LaterStartsSeeTheFirstUntilItExits) {
    RuntimeDir runtime;
    Probe first("hold", runtime);
    ASSERT_EQ(first.firstLine(), "first");
    // The programs run for hours: an old lock of a live instance still counts.
    const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes((runtime.path() + "/" + kLock).c_str(), hourAgo), 0);

    Probe second("check", runtime);
    EXPECT_EQ(second.firstLine(), "running");
    EXPECT_EQ(second.waitForExit(), 1);

    first.closeInput();
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_FALSE(runtime.has(kLock));
    EXPECT_FALSE(runtime.has(kSocket));

    Probe third("check", runtime);
    EXPECT_EQ(third.firstLine(), "first");
    EXPECT_EQ(third.waitForExit(), 0);
}

TEST(SingleInstance, KilledFirstInstanceDoesNotBlockTheNext) {
    RuntimeDir runtime;
    ASSERT_NO_FATAL_FAILURE(crashFirstInstance(runtime));
    ASSERT_TRUE(runtime.has(kLock));
    ASSERT_TRUE(runtime.has(kSocket));

    expectNewFirstInstance(runtime);
}

// A lock left by a crash whose process id now belongs to another, live process of the same name
// (a container restarting the program under the same id, say) must not pass for a running instance.
TEST(SingleInstance, LockOfALiveProcessThatIsNoInstanceIsTakenOver) {
    RuntimeDir runtime;
    ASSERT_NO_FATAL_FAILURE(crashFirstInstance(runtime));
    Probe impostor("idle", runtime);
    ASSERT_EQ(impostor.firstLine(), "idle");

    const std::string lockPath = runtime.path() + "/" + kLock;
    std::stringstream rest;
    {
        std::ifstream lock(lockPath);
        std::string oldPid;
        std::getline(lock, oldPid);
        rest << lock.rdbuf();
    }
    std::ofstream(lockPath, std::ios::trunc) << impostor.pid() << "\n" << rest.str();

    expectNewFirstInstance(runtime);
}

TEST(SingleInstance, SimultaneousStartsElectExactlyOne) {
    RuntimeDir runtime;
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 4; ++i) {
        probes.push_back(std::make_unique<Probe>("hold", runtime));
    }
    int firsts = 0;
    for (auto& probe : probes) {
        const std::string line = probe->firstLine();
        EXPECT_TRUE(line == "first" || line == "running") << line;
        firsts += line == "first" ? 1 : 0;
    }
    EXPECT_EQ(firsts, 1);
}

// After su the runtime folder named in the environment may still be the other user's; the
// instances must still find each other, and never use a folder that someone else prepared.
TEST(SingleInstance, ForeignRuntimeFolderIsNotUsed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder of another user";
    }
    RuntimeDir scratch;
    const std::string foreign = scratch.path() + "/foreign";
    const std::string tmp = scratch.path() + "/tmp";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    const Environment environment = {{"XDG_RUNTIME_DIR", foreign}, {"TMPDIR", tmp}};
    {
        Probe first("hold", environment);
        ASSERT_EQ(first.firstLine(), "first");
        Probe second("check", environment);
        EXPECT_EQ(second.firstLine(), "running");
    }
    struct stat info;
    EXPECT_NE(lstat((foreign + "/" + kLock).c_str(), &info), 0);

    // With the fallback folder taken by someone else, the program starts and writes nothing there.
    ASSERT_EQ(std::system(("rm -rf '" + tmp + "'/*").c_str()), 0);
    const std::string planted = tmp + "/runtime-root";
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    Probe next("check", environment);
    EXPECT_EQ(next.firstLine(), "first");
    EXPECT_NE(lstat((planted + "/" + kLock).c_str(), &info), 0);
}

}  // namespace
