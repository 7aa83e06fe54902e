// The repairs' command runner against real processes: raw wait statuses as system() gives them,
// and results that a SIGCHLD handler reaping every child cannot take away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "diagnostic/command_runner.h"
#include "diagnostic/file_items.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using diag::runCommand;

// The expected values are wait statuses, not plain exit codes: the exit code sits in bits 8 to 15,
// so exit 3 is 3 << 8 = 768. A program that cannot be started, by name or by path, looks like a
// child that exited with 127, and an empty argv gives -1.
TEST(CommandRunner, ReturnsTheRawWaitStatusAsSystemWould) {
    struct Case {
        std::vector<std::string> argv;
        int expected;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1 << 8},
        {{"sh", "-c", "exit 3"}, 3 << 8},
        {{"tvl-no-such-command"}, 127 << 8},
        {{"/no/such/path"}, 127 << 8},
        {{}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runCommand(c.argv), c.expected) << (c.argv.empty() ? "(empty)" : c.argv[0]);
    }
    // $$ is the shell's own pid, so the child dies by the signal and its status carries the signal
    // number instead of an exit code.
    const int killed = runCommand({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(WTERMSIG(killed), SIGTERM);
}

// With true as the third argument a missing target counts as critical. The source is missing as
// well, so the repair has nothing to copy: it must return false and leave no empty target behind.
TEST(CommandRunner, FailedCopyIsAFailedRepair) {
    TempDir dir;
    CDiagFilePath item(QString::fromStdString(dir.file("target")), QString::fromStdString(dir.file("missing")), true);
    EXPECT_EQ(item.doSelfCheck(), CDiagItem::CriticalFailed);
    EXPECT_FALSE(item.doSelfRepair());
    EXPECT_FALSE(dir.has("target"));
}

std::atomic<int> g_reaped{0};

// The program's handler: reaps whatever child has finished.
void reapAnyChild(int) {
    // waitpid sets errno to ECHILD once no child is left. The interrupted code may be about to
    // read its own errno, so the handler puts the old value back.
    const int saved = errno;
    // Pending SIGCHLDs merge into one, so a single delivery can stand for several ended children;
    // the loop takes them all and WNOHANG keeps it from blocking on running ones.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
        g_reaped.fetch_add(1, std::memory_order_relaxed);
    }
    errno = saved;
}

TEST(CommandRunner, ReapingSigchldHandlerCannotStealTheResult) {
    struct sigaction action = {};
    action.sa_handler = reapAnyChild;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGCHLD, &action, &old), 0);

    // Other children keep ending meanwhile, so the handler runs on every thread all the time.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
            const pid_t pid = fork();
            // _exit ends the child at once, without running the test program's exit handlers in
            // the copy.
            if (pid == 0)
                _exit(0);
            usleep(200);
        }
    });
    // Failures are counted, not asserted, inside the loop: an early return would destroy a thread
    // that is still joinable and leave the handler installed.
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        if (runCommand({"true"}) != 0)
            ++wrong;
        if (runCommand({"false"}) != 256)
            ++wrong;
    }
    // The thread is joined first so that no new child starts after the old handler is back; the
    // direct call then collects children that ended without being reaped.
    stop = true;
    churn.join();
    sigaction(SIGCHLD, &old, nullptr);
    reapAnyChild(0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(g_reaped.load(), 0) << "the handler did run";
}

// While SIGCHLD is ignored the kernel discards the statuses of ended children, and an ordinary
// waitpid in the parent ends with ECHILD. The true result must come through all the same.
TEST(CommandRunner, IgnoredSigchldStillGivesTheStatus) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    const int failed = runCommand({"false"});
    const int copied = runCommand({"true"});
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(failed, 256);
    EXPECT_EQ(copied, 0);
}

}  // namespace
