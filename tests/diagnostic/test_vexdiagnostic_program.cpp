// The vexdiagnostic program itself, staged at the install path in private mount and pid
// namespaces: the start without root, and the single instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent_support.h"
#include "diag_test_support.h"

using namespace diagtest;

namespace {

class VexdiagnosticProgram : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        clearInstall();
        fs::copy_file(VEXDIAGNOSTIC, m_program);
        chmod(m_program.c_str(), 0755);
        chmod(m_runtime.path().c_str(), 0700);
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    // Starts the program as `uid` on the offscreen platform with its own runtime folder.
    pid_t start(uid_t uid = 0) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
            if (uid != 0 && setuid(uid) != 0) {
                _exit(126);
            }
            execl(m_program.c_str(), m_program.c_str(), nullptr);
            _exit(127);
        }
        if (pid > 0) {
            m_started.push_back(pid);
        }
        return pid;
    }
    // The exit code of a started program, waiting at most `seconds`; -1 when it did not end.
    int exitCode(pid_t pid, int seconds = 20) {
        int status = 0;
        const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                      std::chrono::seconds(seconds), std::chrono::milliseconds(10));
        if (!ended) {
            return -1;
        }
        m_started.erase(std::find(m_started.begin(), m_started.end(), pid));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string m_program = install() + "/vexdiagnostic";
    TempDir m_runtime;
    TempDir m_out;
    std::vector<pid_t> m_started;
};

}  // namespace

TEST_F(VexdiagnosticProgram, WithoutRootItRunsTheMenuLauncherAndReturnsZero) {
    const std::string marker = m_out.file("launched");
    chmod(m_out.path().c_str(), 0777);
    putFile(install() + "/menu/tarvel-diagnostics", 0100755, "#!/bin/sh\nid -u > " + marker + "\n");
    unsetenv("DISPLAY");  // no window can be opened: the program must not try
    EXPECT_EQ(exitCode(start(65534)), 0);
    EXPECT_EQ(readFile(marker), "65534\n");
}

TEST_F(VexdiagnosticProgram, ASecondInstanceReturnsOneAtOnce) {
    // The first instance finds the empty install broken and waits at its first question.
    const pid_t first = start();
    ASSERT_TRUE(eventually([&] { return fs::exists(m_runtime.file("vexdiagnostic.lock")); }, std::chrono::seconds(20)));
    EXPECT_EQ(exitCode(start(), 10), 1);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first one still runs
}

int main(int argc, char** argv) {
    if (!enterPrivatePidNamespace(argc, argv)) {
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
