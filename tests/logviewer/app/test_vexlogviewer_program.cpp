// The vexlogviewer program as a process, on the product's fixed paths inside a private mount
// namespace, on the offscreen platform, with the fake agent on the agent socket: the agent link
// comes up after one watchdog period, a second start raises the first and ends, a missing log
// database starts no link, SIGTERM and SIGINT end it through its own shutdown, and a start without
// root hands over to the menu launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ipc_names.h"
#include "common/package_info.h"
#include "fake-agent/fake_agent_process.h"
#include "log_db_generator.h"
#include "support/child_signal.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;

const std::string kRoot = PackageInfo::g_installPath;
const std::string kRuntime = kRoot + "/runtime";

// One run of the program; killed when still running at the end of the test.
class Viewer {
public:
    explicit Viewer(std::vector<std::string> prefix = {}) {
        std::vector<std::string> args = std::move(prefix);
        args.push_back(VEXLOGVIEWER_PATH);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // /tmp is the machine's own: a viewer another test runs meanwhile must not count as this
            // one's first instance.
            ::setenv("XDG_RUNTIME_DIR", kRuntime.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Viewer() {
        if (m_pid > 0 && !m_ended) {
            signalChild(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void signal(int number) { signalChild(m_pid, number); }
    // The exit code once it ended within `limit`; -1 while it still runs.
    int exitCode(std::chrono::milliseconds limit) {
        int status = 0;
        if (!m_ended && eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit, 10ms)) {
            m_ended = true;
            m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return m_ended ? m_code : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_code = -1;
};

class VexlogviewerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kRoot + "/db");
        std::filesystem::create_directories(ipc::TVL_SOCKET_DIR);
        std::filesystem::create_directories(kRuntime);
        ::chmod(kRuntime.c_str(), 0700);
        std::filesystem::remove(kRoot + "/db/vexlogs.sdb");
        m_agent = std::make_unique<FakeAgentProcess>(FAKE_AGENT_PATH,
                                                     std::vector<std::string>{"--socket", ipc::TVL_AGENT_IPC_NAME});
        ASSERT_FALSE(m_agent->waitLine("listening").empty());
    }
    void generateLog() {
        logdbgen::Options options;
        options.path = kRoot + "/db/vexlogs.sdb";
        options.rows = 50;
        logdbgen::generate(options);
    }
    std::unique_ptr<FakeAgentProcess> m_agent;
};

TEST_F(VexlogviewerProgram, GreetsTheAgentAfterOnePeriodAndASecondStartEndsWithOneLeavingTheFirstRunning) {
    generateLog();
    // Another root process of the same name (another session's viewer, say), which SIGHUP would
    // end: the second start signals only the instance that holds its own lock.
    const std::string decoy = kRoot + "/decoy/vexlogviewer";
    std::filesystem::create_directories(kRoot + "/decoy");
    std::filesystem::copy_file("/bin/sleep", decoy, std::filesystem::copy_options::overwrite_existing);
    const pid_t other = ::fork();
    if (other == 0) {
        ::execl(decoy.c_str(), "vexlogviewer", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(other, 0);
    // Ended and reaped however the test ends.
    struct Decoy {
        pid_t pid;
        ~Decoy() {
            if (signalChild(pid, SIGKILL)) {
                ::waitpid(pid, nullptr, 0);
            }
        }
    } decoyProcess{other};
    Viewer first;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(m_agent->waitLine("connected", 8s).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
    EXPECT_EQ("handshake LogViwerClient", m_agent->waitLine("handshake"));
    EXPECT_EQ("config-request", m_agent->waitLine("config-request"));

    Viewer second;
    EXPECT_EQ(1, second.exitCode(10s));
    // SIGHUP raised the first instead of ending it.
    EXPECT_EQ(-1, first.exitCode(500ms));
    EXPECT_EQ(0, ::waitpid(other, nullptr, WNOHANG)) << "the other process of the same name still runs";
}

TEST_F(VexlogviewerProgram, SigtermAndSigintEndItWithZeroAfterClosingTheAgentLink) {
    generateLog();
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        Viewer viewer;
        const std::string connected = m_agent->waitLine("connected", 8s);
        ASSERT_FALSE(connected.empty());
        ASSERT_EQ("handshake LogViwerClient", m_agent->waitLine("handshake"));
        viewer.signal(number);
        // 128 + the signal would be the default action: the loop must end and main return instead.
        EXPECT_EQ(0, viewer.exitCode(10s));
        EXPECT_EQ("disconnected" + connected.substr(std::string("connected").size()),
                  m_agent->waitLine("disconnected", 5s));
    }
}

TEST_F(VexlogviewerProgram, AMissingLogDatabaseStartsNoAgentLink) {
    Viewer viewer;
    EXPECT_TRUE(m_agent->waitLine("connected", 4500ms).empty());
    EXPECT_EQ(-1, viewer.exitCode(10ms));
}

TEST_F(VexlogviewerProgram, AStartWithoutRootRunsTheMenuLauncherAndEndsWithZero) {
    const std::string menu = kRoot + "/menu";
    const std::string out = kRoot + "/out";
    std::filesystem::create_directories(menu);
    std::filesystem::create_directories(out);
    ::chmod(out.c_str(), 0777);
    for (std::string dir = kRoot; dir != "/"; dir = std::filesystem::path(dir).parent_path().string()) {
        ::chmod(dir.c_str(), 0755);
    }
    {
        std::ofstream launcher(menu + "/tarvel-logviewer");
        launcher << "#!/bin/sh\nid -u > " << out << "/launched\n";
    }
    ::chmod((menu + "/tarvel-logviewer").c_str(), 0755);
    Viewer viewer({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(0, viewer.exitCode(10s));
    std::ifstream launched(out + "/launched");
    std::string uid;
    launched >> uid;
    EXPECT_EQ("65534", uid);
}

}  // namespace
