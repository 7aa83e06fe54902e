// signalChild: a live or ended-but-unreaped child is signalled; pids that would reach other
// processes (0, -1, a reaped child's, a grandchild's) are refused.
#include "support/child_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that waits in pause() until it is signalled, or until its parent ends.
pid_t pausedChild() {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        pause();
        _exit(0);
    }
    return pid;
}

}  // namespace

TEST(SignalChild, ARunningChildGetsTheSignal) {
    const pid_t child = pausedChild();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(signalChild(child, SIGTERM));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(SignalChild, AnEndedChildIsLeftForItsWaitWithItsStatus) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(7);
    }
    ASSERT_GT(child, 0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(signalChild(child, SIGKILL));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

// Signal 0 only asks whether a process may be signalled: kill() says yes for each of these, so a
// helper without the checks fails here without touching anything.
TEST(SignalChild, PidsThatAreNoLiveChildOfOursAreRefused) {
    const pid_t reaped = fork();
    if (reaped == 0) {
        _exit(0);
    }
    ASSERT_GT(reaped, 0);
    ASSERT_EQ(waitpid(reaped, nullptr, 0), reaped);

    // A grandchild: the child forks it, reports its pid and waits for it.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const pid_t grandchild = pausedChild();
        (void)!write(report[1], &grandchild, sizeof(grandchild));
        waitpid(grandchild, nullptr, 0);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(report[1]);
    pid_t grandchild = -1;
    ASSERT_EQ(read(report[0], &grandchild, sizeof(grandchild)), static_cast<ssize_t>(sizeof(grandchild)));
    close(report[0]);
    ASSERT_GT(grandchild, 0);
    ASSERT_EQ(kill(grandchild, 0), 0);

    const struct {
        const char* what;
        pid_t pid;
    } cases[] = {{"0: our process group", 0},
                 {"-1: every process", -1},
                 {"a negative group id", -child},
                 {"a reaped child", reaped},
                 {"a grandchild", grandchild}};
    for (const auto& c : cases) {
        EXPECT_FALSE(signalChild(c.pid, 0)) << c.what;
    }

    ASSERT_TRUE(signalChild(child, SIGKILL));  // the grandchild ends with it
    waitpid(child, nullptr, 0);
}
