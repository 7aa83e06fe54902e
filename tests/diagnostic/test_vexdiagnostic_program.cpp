// The vexdiagnostic program itself, staged at the install path in private mount and pid
// namespaces: the start without root, the single instance, and whole runs under Xvfb answered
// with the Return key (the default button: Ok, or Yes to the repair).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "agent_support.h"
#include "diag_test_support.h"
#include "diagnostic/command_runner.h"
#include "diagnostic/diag_root.h"
#include "support/child_signal.h"
#include "support/xvfb_display.h"

using namespace diagtest;
using Strings = std::vector<std::string>;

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
            signalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    // Starts the program as `uid` on the offscreen platform (or `display`) with its own runtime folder.
    pid_t start(uid_t uid = 0, const std::string& display = "") {
        const pid_t pid = fork();
        if (pid == 0) {
            if (display.empty()) {
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                unsetenv("QT_QPA_PLATFORM");
                setenv("DISPLAY", display.c_str(), 1);
                // On X, libxkbcommon-x11 hands strndup strings that are not NUL-terminated within
                // its bound (reported by strict string checks), and Qt's X integration leaves a
                // block of its own at exit; the offscreen runs check the program's leaks.
                if (const char* asan = getenv("ASAN_OPTIONS")) {
                    setenv("ASAN_OPTIONS", (std::string(asan) + ":strict_string_checks=0:detect_leaks=0").c_str(), 1);
                }
            }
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

namespace {

// Xvfb with its socket folder on a private tmpfs and no lock file, for as long as it lives;
// presses Return on it. Lock files cannot keep servers apart here: the test runs in a pid
// namespace of its own, where every other server's lock looks stale. So the socket folder is
// private, the test has a network namespace of its own for the abstract socket, and the display
// number is drawn at random, since the compiled keymap the server writes into a folder shared by
// the whole machine is named after it.
class VirtualDisplay {
public:
    VirtualDisplay()
        : m_mounted(mount("tmpfs", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") == 0),
          m_xvfb({randomDisplay(), "-nolock", "-screen", "0", "640x400x24"}),
          m_python(fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : diag::findExecutable("python3")) {}
    ~VirtualDisplay() {
        m_xvfb.stop();
        if (m_mounted) {
            umount2("/tmp/.X11-unix", MNT_DETACH);
        }
    }
    bool ready() const { return m_mounted && m_xvfb.ready(); }
    std::string name() const { return m_xvfb.name(); }
    // Whether an X client can open the display now.
    bool acceptsClients() const {
        return diag::runCommand({m_python, "-c",
                                 "import ctypes, sys\n"
                                 "x = ctypes.CDLL(\"libX11.so.6\")\n"
                                 "x.XOpenDisplay.restype = ctypes.c_void_p\n"
                                 "sys.exit(0 if x.XOpenDisplay(sys.argv[1].encode()) else 1)\n",
                                 name()}) == 0;
    }
    void pressReturn() const {
        const int rc = diag::runCommand(
            {m_python, "-c",
             "import ctypes, sys\n"
             "x = ctypes.CDLL(\"libX11.so.6\"); t = ctypes.CDLL(\"libXtst.so.6\")\n"
             "x.XOpenDisplay.restype = ctypes.c_void_p\n"
             "d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode()))\n"
             "x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
             "t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]\n"
             "x.XFlush.argtypes = [ctypes.c_void_p]\n"
             "k = x.XKeysymToKeycode(d, 0xFF0D)\n"
             "t.XTestFakeKeyEvent(d, k, 1, 0); t.XTestFakeKeyEvent(d, k, 0, 0); x.XFlush(d)\n",
             name()});
        EXPECT_EQ(rc, 0);
    }

private:
    static std::string randomDisplay() {
        std::random_device seed;
        return ":" + std::to_string(std::uniform_int_distribution<int>(1000, 30000)(seed));
    }

    const bool m_mounted;
    XvfbDisplay m_xvfb;
    const std::string m_python;
};

}  // namespace

TEST_F(VexdiagnosticProgram, UnderXvfbABrokenInstallIsRepairedAndTheAgentRestarted) {
    if (system("command -v Xvfb >/dev/null && /usr/bin/python3 -c 'import ctypes; ctypes.CDLL(\"libXtst.so.6\")'") !=
        0) {
        GTEST_SKIP() << "needs Xvfb and libXtst";
    }
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(eventually([&] { return display.acceptsClients(); }, std::chrono::seconds(30),
                           std::chrono::milliseconds(100)))
        << "no X client could open " << display.name();
    ServiceCommands commands({"systemctl"});
    commands.startAgentOnStart();
    {
        CDiagnostics tree;
        stageInstall(rowsOf(*dynamic_cast<const CDiagFiles*>(tree.root().childItems()[0].get())));
    }
    fs::copy_file(VEXDIAGNOSTIC, m_program, fs::copy_options::overwrite_existing);
    chmod(m_program.c_str(), 0755);
    stageSettings();
    placeAgentBinary();
    // Broken: a file mode, the settings (critical), and no agent running.
    chmod((install() + "/vexlogviewer").c_str(), 0600);
    writeFile(install() + "/etc/TARVEL.xml", "<broken");

    const pid_t program = start(0, display.name());
    // Return answers each box with its default button (Yes to the repair, Ok at the end); while a
    // pass runs it does nothing.
    int code = -1;
    for (int i = 0; i < 150 && code == -1; ++i) {
        display.pressReturn();
        code = exitCode(program, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(code, 0);
    struct stat info;
    ::stat((install() + "/vexlogviewer").c_str(), &info);
    EXPECT_EQ(info.st_mode, 0100755u);
    EXPECT_EQ(readFile(install() + "/etc/TARVEL.xml"), readFile(install() + "/repair/etc/TARVEL.xml"));
    // The service item's own repair ran the systemd sequence; the agent runs again.
    EXPECT_EQ(commands.calls(), Strings({"systemctl stop tvlavd.service", "systemctl daemon-reload",
                                         "systemctl enable tvlavd.service", "systemctl start tvlavd.service"}));
    EXPECT_TRUE(diag::isAgentRunning(agentPath()));
    killStrayAgents();
}

int main(int argc, char** argv) {
    if (!enterPrivatePidNamespace(argc, argv)) {
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
