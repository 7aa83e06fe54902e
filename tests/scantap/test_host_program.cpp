// The scantap-host program, started as a child of the test: its scripted answers reach real
// openers, and the opens of its parent (this test) are let through unscanned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "opener.h"
#include "overlay_mount.h"
#include "private_namespace.h"
#include "support/child_signal.h"

namespace {

using namespace std::chrono_literals;

// The host program with its standard error read through a pipe.
class HostProgram {
public:
    explicit HostProgram(std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(SCANTAP_HOST_PROGRAM)};
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(SCANTAP_HOST_PROGRAM, argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~HostProgram() {
        if (m_pid > 0) {
            signalChild(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }

    // Reads until text has appeared in the output; false at the deadline or at its end.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 15000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_output.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof(buffer));
            if (n <= 0) {
                return false;
            }
            m_output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& output() const { return m_output; }

    // Sends SIGTERM and returns the exit status, or -1 when it did not end in time.
    int terminate() {
        signalChild(m_pid, SIGTERM);
        waitFor("\n[never]", 10000ms);  // drain until the pipe closes
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};

TEST(HostProgram, AnswersFromItsScriptAndLetsItsParentThrough) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    SKIP_UNLESS_PRIVATE_MOUNT_NAMESPACE();
    alarm(90);
    OverlayMount overlay;
    for (const char* name : {"quarantined", "infected", "clean"}) {
        overlay.writeLower(name);
    }
    ASSERT_TRUE(overlay.mount());
    const std::string dir = overlay.merged();
    HostProgram host(
        {"--seconds", "60", "--quarantined", dir + "/quarantined", "--infected", dir + "/infected=deny@100"});
    ASSERT_TRUE(host.waitFor("[RT][SER] RUNNING")) << host.output();

    const int fd = ::open((dir + "/quarantined").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "the host's parent is let through";
    ::close(fd);
    EXPECT_TRUE(host.waitFor(dir + "/quarantined mask=0x10000 pid=" + std::to_string(getpid()) + "\n"));
    EXPECT_TRUE(host.waitFor("[RT][SER] tvlagent event, always allow"));

    Opener quarantined(dir + "/quarantined");
    Opener infected(dir + "/infected");
    Opener clean(dir + "/clean");
    EXPECT_EQ(quarantined.result(), EPERM);
    EXPECT_EQ(infected.result(), EPERM);
    EXPECT_EQ(clean.result(), 0);
    EXPECT_TRUE(host.waitFor("[RT] File " + dir + "/infected denied"));

    EXPECT_EQ(host.terminate(), 0);
    EXPECT_NE(host.output().find("[RT][SE] STOP"), std::string::npos);
}

}  // namespace
