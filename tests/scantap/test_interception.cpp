// libScanTap end to end on real fanotify: the test process is the host (it loads the built
// library through the stand-in host's declarations) and forked children are the openers. Runs in
// a private mount namespace; the library marks that namespace's "/" and a test overlay. One
// init serves the whole suite, as the start-up delay is five seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exec_opener.h"
#include "opener.h"
#include "overlay_mount.h"
#include "private_namespace.h"
#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using scantap_host::FileScript;

int fanotifyGroupOfThisProcess() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == "anon_inode:[fanotify]") {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

struct Host {
    LogCapture log;
    OverlayMount overlay;
    scantap_host::ScanTapLibrary library{scantap_host::builtLibraryPath()};
    scantap_host::ScriptedClient client;
    IRealTimeDrvr* driver = nullptr;
    bool running = false;

    std::string file(const std::string& name) const { return overlay.merged() + "/" + name; }

    void start() {
        for (const char* name : {"clean", "twice", "excluded", "quarantined", "infected-allow", "infected-deny",
                                 "infected-never", "own", "bypassed"}) {
            overlay.writeLower(name);
        }
        if (!overlay.mount() || !library.ok()) {
            return;
        }
        FileScript excluded;
        excluded.excluded = true;
        FileScript quarantined;
        quarantined.quarantined = true;
        quarantined.excluded = true;  // quarantine wins
        FileScript never;
        never.infected = true;
        client.script(file("excluded"), excluded);
        client.script(file("quarantined"), quarantined);
        client.script(file("bypassed"), quarantined);
        client.script(file("infected-allow"), FileScript::infectedReplied(IRealTimeDrvr::Allow, 300ms));
        client.script(file("infected-deny"), FileScript::infectedReplied(IRealTimeDrvr::Deny, 0ms));
        client.script(file("infected-never"), never);
        driver = library.getScanTap(&client);
        client.setDriver(driver);
        running = driver != nullptr && driver->init() == 0 && log.waitFor("[RT][SER] RUNNING", 1, 15s);
    }
    void stop() {
        if (driver != nullptr) {
            driver->deinit();
            client.stopReplies();
            library.releaseRealTimeDrvr();
            driver = nullptr;
        }
    }
};

Host* g_host = nullptr;

class Interception : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || !inPrivateMountNamespace()) {
            return;
        }
        alarm(240);  // nothing below may hang the run
        g_host = new Host;
        g_host->start();
    }
    static void TearDownTestSuite() {
        if (g_host != nullptr) {
            g_host->stop();
            delete g_host;
            g_host = nullptr;
        }
    }
    void SetUp() override {
        if (g_host == nullptr) {
            GTEST_SKIP() << "needs root and a private mount namespace (ctest, or tools/run-isolated --)";
        }
        ASSERT_TRUE(g_host->running) << "the library did not start intercepting";
    }

    Host& host() { return *g_host; }
    std::string file(const std::string& name) { return host().file(name); }
    LogCapture& log() { return host().log; }
    scantap_host::ScriptedClient& client() { return host().client; }
};

TEST_F(Interception, MarksTheNamespacesRootAndTheOverlayButNoTmpfs) {
    const int group = fanotifyGroupOfThisProcess();
    ASSERT_GE(group, 0);
    EXPECT_EQ(markMaskOfMount(group, mountIdOf("/")), "10008");
    EXPECT_EQ(markMaskOfMount(group, mountIdOf(host().overlay.merged())), "10008");
    EXPECT_EQ(markMaskOfMount(group, mountIdOf("/run")), "");
    EXPECT_EQ(log().count("[RT] Mount point: " + host().overlay.merged()), 1u);
}

TEST_F(Interception, OpenersGetTheHostsVerdicts) {
    Opener clean(file("clean"));
    Opener excluded(file("excluded"));
    Opener quarantined(file("quarantined"));
    Opener denied(file("infected-deny"));
    EXPECT_EQ(clean.result(), 0);
    EXPECT_EQ(excluded.result(), 0);
    EXPECT_EQ(quarantined.result(), EPERM);
    EXPECT_EQ(denied.result(), EPERM);

    Opener allowedLater(file("infected-allow"));
    EXPECT_EQ(allowedLater.result(150ms), -1) << "held until the host replies";
    EXPECT_EQ(allowedLater.result(), 0);

    EXPECT_EQ(client().callNames(file("clean")),
              (std::vector<std::string>{"isQuarantined", "isExcluded", "isInfected"}));
    EXPECT_EQ(client().callNames(file("quarantined")), (std::vector<std::string>{"isQuarantined"}));
    EXPECT_EQ(client().callNames(file("infected-allow")),
              (std::vector<std::string>{"isQuarantined", "isExcluded", "isInfected", "requestVerdict"}));
    EXPECT_TRUE(client().fileInfoIntact()) << "the host's record came back whole and aligned";
}

// isScanBypassed comes from the reader, the other four from the processor; neither is the
// host's main thread.
TEST_F(Interception, CallbacksComeFromTwoLibraryThreads) {
    Opener clean(file("clean"));
    ASSERT_EQ(clean.result(), 0);
    std::set<pid_t> bypassThreads;
    std::set<pid_t> scanThreads;
    for (const auto& call : client().calls()) {
        (call.name == "isScanBypassed" ? bypassThreads : scanThreads).insert(call.tid);
    }
    ASSERT_EQ(bypassThreads.size(), 1u);
    ASSERT_EQ(scanThreads.size(), 1u);
    EXPECT_NE(*bypassThreads.begin(), *scanThreads.begin());
    EXPECT_EQ(bypassThreads.count(getpid()) + scanThreads.count(getpid()), 0u);
}

TEST_F(Interception, TheHostsOwnOpensAreAllowedWithoutScanning) {
    const int fd = ::open(file("own").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto lines = log().texts();
    const std::string tail = file("own") + " mask=0x10000 pid=" + std::to_string(getpid());
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(tail) != std::string::npos; });
    ASSERT_NE(it, lines.end());
    ASSERT_NE(it + 1, lines.end());
    EXPECT_EQ(*(it + 1), "[RT][SER] tvlagent event, always allow");
    EXPECT_TRUE(client().callNames(file("own")).empty());
}

// Decision: a product process is told by the executable it runs; any program can call itself
// "./vex..." or "/opt/TARVEL/...".
TEST_F(Interception, ProductProcessesAreToldByTheirExecutableNotTheirName) {
    const std::string product = "/opt/TARVEL/QVS/bin/scantap-opener";
    std::filesystem::create_directories("/opt/TARVEL/QVS/bin");
    std::filesystem::copy_file(SCANTAP_TEST_OPENER, product, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(product, std::filesystem::perms::owner_all);

    EXPECT_EQ(runOpener(product, product, file("quarantined")), 0);
    EXPECT_GE(log().count("[RT][SER] QVS process "), 1u);
    for (const char* name : {"./vexsomething", "/opt/TARVEL/QVS/bin/tvlagent"}) {
        EXPECT_EQ(runOpener(SCANTAP_TEST_OPENER, name, file("quarantined")), EPERM) << name;
    }
}

TEST_F(Interception, BypassAnswersWithoutScanning) {
    const size_t bypassQuestions = client().callNames("").size();
    client().setBypass(true);
    Opener opener(file("bypassed"));
    const int result = opener.result();
    client().setBypass(false);
    EXPECT_EQ(result, 0) << "allowed although quarantined";
    EXPECT_TRUE(client().callNames(file("bypassed")).empty());
    EXPECT_EQ(client().callNames("").size(), bypassQuestions + 1);
}

TEST_F(Interception, ScannedOpensAreCountedPerPath) {
    for (int i = 0; i < 2; ++i) {
        Opener opener(file("twice"));
        EXPECT_EQ(opener.result(), 0);
    }
}

TEST_F(Interception, CloseWriteEventsAreScannedButNotAnswered) {
    Opener writer(file("written"), true);
    ASSERT_EQ(writer.result(), 0);
    const std::string tag = "[RT][SER] [FAN_CLOSE_WRITE] num = ";
    const std::string ours = "  File " + file("written") + " mask=0x8 ";
    ASSERT_TRUE(log().waitFor(ours));
    const std::string line = log().matching(ours).front();
    ASSERT_EQ(line.rfind(tag, 0), 0u) << line;
    const std::string num = line.substr(tag.size(), line.find(',') - tag.size());
    ASSERT_TRUE(log().waitFor("[RT][writeResponse] [allowed] : num = " + num + ": " + file("written")));
    EXPECT_EQ(log().count("[RT][RS] num = " + num + " "), 0u) << "no answer is written for a close-write";
    ASSERT_TRUE(eventually([&] { return client().callNames(file("written")).size() >= 6; }));
    EXPECT_EQ(client().callNames(file("written")),
              (std::vector<std::string>{"isQuarantined", "isExcluded", "isInfected",     // the open
                                        "isQuarantined", "isExcluded", "isInfected"}));  // the close
}

pid_t readerThread(scantap_host::ScriptedClient& client) {
    for (const auto& call : client.calls()) {
        if (call.name == "isScanBypassed") {
            return call.tid;
        }
    }
    return 0;
}

// Regression: a signal interrupting the reader's poll ended its loop, and every later open on
// the marked mounts hung.
TEST_F(Interception, TheReaderSurvivesInterruptingSignals) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);  // no SA_RESTART: poll fails with EINTR
    const pid_t reader = readerThread(client());
    ASSERT_GT(reader, 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), reader, SIGUSR1), 0);
        std::this_thread::sleep_for(5ms);
    }
    Opener opener(file("clean"));
    EXPECT_EQ(opener.result(), 0);
    EXPECT_EQ(log().count("[RT][SER] not polling"), 0u);
}

// Regression: running out of descriptors (the kernel cannot install the event's) ended the
// reader's loop; it now backs off and reads on once descriptors are free again.
TEST_F(Interception, TheReaderSurvivesRunningOutOfDescriptors) {
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    Opener starved(file("clean"), false, true);  // forked before the limit, so it can report back
    std::vector<int> filler;
    rlimit tight = original;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = ::dup(0)) >= 0;) {
        filler.push_back(fd);
    }
    starved.release();
    const bool retried = log().waitFor("[RT][SER] read failed, err: 24", 1, 5s);
    for (int fd : filler) {
        ::close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(retried);
    EXPECT_NE(starved.result(), -1) << "the starved open was answered";
    Opener later(file("clean"));
    EXPECT_EQ(later.result(), 0);
}

TEST_F(Interception, MountsFollowTheMountTable) {
    OverlayMount added;
    added.writeLower("quarantined");
    FileScript quarantined;
    quarantined.quarantined = true;
    client().script(added.merged() + "/quarantined", quarantined);
    ASSERT_TRUE(added.mount());
    ASSERT_TRUE(log().waitFor("[RT] added FS: " + added.merged()));
    const int group = fanotifyGroupOfThisProcess();
    const long addedId = mountIdOf(added.merged());
    ASSERT_TRUE(eventually([&] { return markMaskOfMount(group, addedId) == "10008"; }));
    Opener opener(added.merged() + "/quarantined");
    EXPECT_EQ(opener.result(), EPERM);

    // Regression: unmarking the vanished mount by its path removed the mark of "/".
    added.unmount();
    ASSERT_TRUE(log().waitFor("[RT] removed FS: " + added.merged()));
    ASSERT_TRUE(log().waitFor("[RT] Filesystem \"" + added.merged() + "\" has been unmounted"));
    std::this_thread::sleep_for(50ms);  // a removal by path would follow the line at once
    EXPECT_EQ(markMaskOfMount(group, mountIdOf("/")), "10008");
    EXPECT_EQ(markMaskOfMount(group, mountIdOf(host().overlay.merged())), "10008");
    Opener stillWatched(file("quarantined"));
    EXPECT_EQ(stillWatched.result(), EPERM);
}

// Declared last: stops the library and checks what the stop answers and reports.
TEST_F(Interception, StopDeniesWaitingOpensAndReportsTheCounts) {
    Opener waiting(file("infected-never"));
    ASSERT_TRUE(eventually([&] { return client().callNames(file("infected-never")).size() == 4; }));
    EXPECT_EQ(waiting.result(100ms), -1);
    EXPECT_EQ(host().driver->deinit(), 0);
    EXPECT_EQ(waiting.result(), EPERM);

    const auto lines = log().texts();
    // Index of the first line equal to text at or after from.
    auto at = [&](const std::string& text, std::ptrdiff_t from = 0) {
        return std::find(lines.begin() + from, lines.end(), text) - lines.begin();
    };
    EXPECT_LT(at("[RT][ME] STOP"), at("[RT][SER] STOP"));
    EXPECT_LT(at("[RT][SER] STOP"), at("[RT][SE] Pending queue ready [1]."));
    EXPECT_LT(at("[RT][SE] Pending queue ready [1]."), at("[RT][SE] STOP"));
    const auto readStat =
        at("[RT][SER] ==================Access Read Stat=============================================");
    const auto writeStat =
        at("[RT][SER] ==================Access Write Stat=============================================");
    const auto twice = at("- " + file("twice") + "\t:2");
    const auto written = at("- " + file("written") + "\t:1", writeStat);
    EXPECT_LT(readStat, twice);
    EXPECT_LT(twice, writeStat);
    EXPECT_LT(writeStat, written);
    EXPECT_LT(written, at("[RT][SER] STOP"));
    EXPECT_EQ(fanotifyGroupOfThisProcess(), -1) << "the group is closed";
}

}  // namespace
