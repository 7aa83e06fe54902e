// libScanTap end to end on real fanotify: the test process is the host (it loads the built
// library through the stand-in host's declarations) and forked children are the openers. Runs in
// a private mount namespace; the library marks that namespace's "/" and a test overlay. As the
// start-up delay is five seconds, the tests share one running driver, made afresh whenever a
// test has stopped it; each test starts from an empty call record and log, and ends holding the
// descriptors it began with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exec_opener.h"
#include "opener.h"
#include "opener_swarm.h"
#include "overlay_mount.h"
#include "private_namespace.h"
#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"
#include "support/descriptors.h"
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
    size_t overlayListingsAtInit = 0;

    std::string file(const std::string& name) const { return overlay.merged() + "/" + name; }

    void start() {
        for (const char* name :
             {"clean", "excluded", "quarantined", "infected-allow", "infected-deny", "own", "bypassed"}) {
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
        client.script(file("excluded"), excluded);
        client.script(file("quarantined"), quarantined);
        client.script(file("bypassed"), quarantined);
        client.script(file("infected-allow"), FileScript::infectedReplied(IRealTimeDrvr::Allow, 300ms));
        client.script(file("infected-deny"), FileScript::infectedReplied(IRealTimeDrvr::Deny, 0ms));
        driver = library.getScanTap(&client);
        client.setDriver(driver);
        running = driver != nullptr && driver->init() == 0 && log.waitFor("[RT][SER] RUNNING", 1, 15s);
        overlayListingsAtInit = log.count("[RT] Mount point: " + overlay.merged());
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
bool g_canIntercept = false;
size_t g_descriptorsWithoutHost = 0;
int g_serial = 0;

FileScript infectedNeverReplied() {
    FileScript never;
    never.infected = true;
    return never;
}

// Slows down the lines that begin with a prefix, as a host's slow log output would.
class SlowSink : public logger::LogTo {
public:
    SlowSink(std::string prefix, std::chrono::milliseconds delay) : m_prefix(std::move(prefix)), m_delay(delay) {}
    void write(int, const std::string& text) override {
        if (text.rfind(m_prefix, 0) == 0) {
            std::this_thread::sleep_for(m_delay);
        }
    }
    bool wantsFormatted() override { return false; }

private:
    std::string m_prefix;
    std::chrono::milliseconds m_delay;
};

// Lowers this process's soft descriptor limit for as long as it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        m_ok = getrlimit(RLIMIT_NOFILE, &m_original) == 0;
        rlimit tight = m_original;
        tight.rlim_cur = soft;
        m_ok = m_ok && setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~DescriptorLimit() { restore(); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return m_ok; }
    void restore() {
        if (m_ok) {
            setrlimit(RLIMIT_NOFILE, &m_original);
            m_ok = false;
        }
    }

private:
    rlimit m_original{};
    bool m_ok = false;
};

class Interception : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_canIntercept = geteuid() == 0 && inPrivateMountNamespace();
        if (g_canIntercept) {
            alarm(280);  // nothing below may hang the run
        }
    }
    static void TearDownTestSuite() { stopHost(); }

    void SetUp() override {
        if (!g_canIntercept) {
            GTEST_SKIP() << "needs root and a private mount namespace (ctest, or tools/run-isolated --)";
        }
        if (g_host == nullptr) {
            g_descriptorsWithoutHost = openDescriptorCount();
            g_host = new Host;
            g_host->start();
        }
        ASSERT_TRUE(g_host->running) << "the library did not start intercepting";
        client().clearCalls();
        client().setBypass(false);
        log().clear();
        m_descriptorsAtStart = settledDescriptorCount();
    }
    // The running host opens descriptors of its own for a moment (the reader counting its
    // descriptors when idle, the mount watcher reading the mount table after a change): the
    // fewest seen over a few looks is what it holds for good.
    static size_t settledDescriptorCount() {
        size_t fewest = openDescriptorCount();
        for (int look = 0; look < 4; ++look) {
            std::this_thread::sleep_for(2ms);
            fewest = std::min(fewest, openDescriptorCount());
        }
        return fewest;
    }
    void TearDown() override {
        if (!g_canIntercept || (g_host != nullptr && !g_host->running)) {
            return;
        }
        // Every event the test caused has been answered and its descriptor closed; a test that
        // stopped the driver leaves no descriptor of it behind. Fewer than at the start is no
        // leak: a passing descriptor of the host's may have been counted then.
        const size_t expected = g_host != nullptr ? m_descriptorsAtStart : g_descriptorsWithoutHost;
        EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= expected; }, 3s))
            << "the host holds " << openDescriptorCount() << " descriptors, " << expected << " before";
    }

    static void stopHost() {
        if (g_host != nullptr) {
            g_host->stop();
            delete g_host;
            g_host = nullptr;
        }
    }

    Host& host() { return *g_host; }
    std::string file(const std::string& name) { return host().file(name); }
    // A file of the overlay that no earlier test has used, written by the host itself (whose own
    // opens the library lets through without scanning or counting).
    std::string freshFile(const std::string& base) {
        const std::string path = file(base + "-" + std::to_string(++g_serial));
        std::ofstream(path) << "data";
        return path;
    }
    LogCapture& log() { return host().log; }
    scantap_host::ScriptedClient& client() { return host().client; }
    size_t verdictRequests(const std::string& path) {
        const auto names = client().callNames(path);
        return static_cast<size_t>(std::count(names.begin(), names.end(), "requestVerdict"));
    }

private:
    size_t m_descriptorsAtStart = 0;
};

TEST_F(Interception, MarksTheNamespacesRootAndTheOverlayButNoTmpfs) {
    const int group = fanotifyGroupOfThisProcess();
    ASSERT_GE(group, 0);
    EXPECT_EQ(markMaskOfMount(group, mountIdOf("/")), "10008");
    EXPECT_EQ(markMaskOfMount(group, mountIdOf(host().overlay.merged())), "10008");
    EXPECT_EQ(markMaskOfMount(group, mountIdOf("/run")), "");
    EXPECT_EQ(host().overlayListingsAtInit, 1u);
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

TEST_F(Interception, CloseWriteEventsAreScannedButNotAnswered) {
    const std::string written = freshFile("written");
    Opener writer(written, true);
    ASSERT_EQ(writer.result(), 0);
    const std::string tag = "[RT][SER] [FAN_CLOSE_WRITE] num = ";
    const std::string ours = "  File " + written + " mask=0x8 ";
    ASSERT_TRUE(log().waitFor(ours));
    const std::string line = log().matching(ours).front();
    ASSERT_EQ(line.rfind(tag, 0), 0u) << line;
    const std::string num = line.substr(tag.size(), line.find(',') - tag.size());
    ASSERT_TRUE(log().waitFor("[RT][writeResponse] [allowed] : num = " + num + ": " + written));
    EXPECT_EQ(log().count("[RT][RS] num = " + num + " "), 0u) << "no answer is written for a close-write";
    ASSERT_TRUE(eventually([&] { return client().callNames(written).size() >= 6; }));
    EXPECT_EQ(client().callNames(written),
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
    Opener first(file("clean"));
    ASSERT_EQ(first.result(), 0);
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
// reader's loop; later the kernel denied the open it could not hand over. The reader now leaves
// events in the kernel's queue until descriptors are free again, and the starved open succeeds.
TEST_F(Interception, TheReaderWaitsOutADescriptorShortageAndTheStarvedOpenSucceeds) {
    Opener starved(file("clean"), false, true);  // forked before the limit, so it can report back
    std::vector<int> filler;
    DescriptorLimit limit(64);
    ASSERT_TRUE(limit.ok());
    for (int fd; (fd = ::dup(0)) >= 0;) {
        filler.push_back(fd);
    }
    starved.release();
    const bool paused = log().waitFor("[RT][SER] descriptors running short - reading paused", 1, 5s);
    const int whileShort = starved.result(100ms);
    for (int fd : filler) {
        ::close(fd);
    }
    limit.restore();
    EXPECT_TRUE(paused);
    EXPECT_EQ(whileShort, -1) << "held, not denied, while no descriptor was free";
    EXPECT_EQ(starved.result(), 0);
    EXPECT_TRUE(log().waitFor("[RT][SER] descriptors free again - reading resumed"));
    Opener later(file("clean"));
    EXPECT_EQ(later.result(), 0);
}

// Regression: with every descriptor held by an event waiting for a slow scan, the kernel could
// not hand over the next events and denied them (126 of 400 clean opens at a limit of 128).
TEST_F(Interception, AHostShortOfDescriptorsWithASlowScanDeniesNoCleanOpen) {
    const std::string slow = freshFile("slow-clean");
    FileScript script;
    script.scanDelay = 5ms;
    client().script(slow, script);
    OpenerSwarm swarm(slow, 300);  // its processes keep the machine's limit
    DescriptorLimit limit(128);
    ASSERT_TRUE(limit.ok());
    const OpenerSwarm::Outcome outcome = swarm.result(40s);
    limit.restore();
    EXPECT_EQ(outcome.allowed, 300);
    EXPECT_EQ(outcome.denied, 0);
    EXPECT_EQ(outcome.other, 0);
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

// Regression: a file written by a process that exited at once was never scanned on close: the
// reader took the writer for a product process, because its /proc entry was gone.
TEST_F(Interception, TheCloseWriteOfAWriterThatHasExitedIsScanned) {
    const std::string written = file("exited-writer-" + std::to_string(++g_serial));
    const pid_t writer = fork();
    if (writer == 0) {
        close_range(3, ~0U, 0);
        const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)!::write(fd, "x", 1);
        _exit(fd >= 0 ? 0 : 1);  // the exit closes the file
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(eventually([&] { return client().callNames(written).size() >= 6; }));
    EXPECT_EQ(client().callNames(written),
              (std::vector<std::string>{"isQuarantined", "isExcluded", "isInfected",     // the open
                                        "isQuarantined", "isExcluded", "isInfected"}));  // the close
    EXPECT_EQ(log().count("[RT][SER] QVS process " + std::to_string(writer)), 0u);
}

// Regression: the watch compared directories only, so a mount replaced at the same directory
// between two readings of the mount table stayed unmarked, and files opened through it were
// never scanned.
TEST_F(Interception, AMountReplacedAtTheSameFolderIsMarkedAgain) {
    std::string folder = "/run/scantap-bind-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    FileScript quarantined;
    quarantined.quarantined = true;
    client().script(folder + "/quarantined", quarantined);
    const int group = fanotifyGroupOfThisProcess();
    bool mounted = false;
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
        if (mounted) {
            ASSERT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0);
        }
        ASSERT_EQ(::mount(host().overlay.merged().c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
        mounted = true;
        const long id = mountIdOf(folder);
        EXPECT_TRUE(eventually([&] { return markMaskOfMount(group, id) == "10008"; }, 2s)) << "round " << round;
        Opener opener(folder + "/quarantined");
        EXPECT_EQ(opener.result(), EPERM) << "round " << round;
    }
    ::umount2(folder.c_str(), MNT_DETACH);
    ::rmdir(folder.c_str());
    EXPECT_TRUE(log().waitFor("[RT] removed FS: " + folder));
}

// A known limit: the marks are on the mounts of the library's own mount namespace. A process in
// another one (a container, or any user's `unshare -Urm`) opens through copies of those mounts,
// which carry no mark, so its opens are not intercepted.
TEST_F(Interception, OpensThroughAnotherMountNamespaceAreNotIntercepted) {
    Opener here(file("quarantined"));
    EXPECT_EQ(here.result(), EPERM);
    client().clearCalls();

    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        int result = ::unshare(CLONE_NEWNS) == 0 ? 0 : 1000 + errno;
        if (result == 0) {
            const int fd = ::open(file("quarantined").c_str(), O_RDONLY | O_CLOEXEC);
            result = fd >= 0 ? 0 : errno;
        }
        (void)!::write(report[1], &result, sizeof(result));
        _exit(0);
    }
    ::close(report[1]);
    int result = -1;
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) {
        (void)!::read(report[0], &result, sizeof(result));
    }
    ::close(report[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(result, 0) << "opened although quarantined";
    EXPECT_TRUE(client().callNames(file("quarantined")).empty());
}

// Regression: event descriptors were opened without close-on-exec, so every program the host
// started while an open was held inherited the held file.
TEST_F(Interception, AChildExecdWhileAnOpenIsParkedInheritsNoEventDescriptor) {
    const std::string parked = freshFile("parked-for-exec");
    client().script(parked, infectedNeverReplied());
    Opener opener(parked);
    ASSERT_TRUE(eventually([&] { return verdictRequests(parked) == 1; }));

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        alarm(20);
        execl("/bin/sh", "sh", "-c", "ls -l /proc/$$/fd", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    std::string listing;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof(chunk))) > 0;) {
        listing.append(chunk, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("1 -> pipe:"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(parked), std::string::npos) << listing;
    EXPECT_EQ(listing.find("fanotify"), std::string::npos) << listing;

    host().driver->reply(parked.c_str(), IRealTimeDrvr::Deny);
    EXPECT_EQ(opener.result(), EPERM);
}

// Regression: a reply in progress when deinit closed the group lost its remaining answers, and
// the kernel let those opens through (about 1,450 of 1,500 parked openers of an infected file).
// A slow log output keeps the reply writing while deinit runs.
TEST_F(Interception, AReplyOfDenyRacingDeinitStillDeniesEveryParkedOpen) {
    const std::string infected = freshFile("infected-racing");
    client().script(infected, infectedNeverReplied());
    OpenerSwarm swarm(infected, 300);
    ASSERT_TRUE(eventually([&] { return verdictRequests(infected) == 300; }, 30s)) << verdictRequests(infected);

    logger::Logger::instance().attach(std::make_unique<SlowSink>("[RT] File ", 2ms));
    IRealTimeDrvr* driver = host().driver;
    std::thread replier([&] { driver->reply(infected.c_str(), IRealTimeDrvr::Deny); });
    const bool replying = log().waitFor("[RT] File " + infected + " denied", 1, 5s);
    EXPECT_EQ(driver->deinit(), 0);
    replier.join();
    const OpenerSwarm::Outcome outcome = swarm.result();
    stopHost();
    ASSERT_TRUE(replying);
    EXPECT_EQ(outcome.denied, 300);
    EXPECT_EQ(outcome.allowed, 0);
    EXPECT_EQ(outcome.other, 0);
}

// Stops the library and checks what the stop answers and reports; the next test starts anew.
TEST_F(Interception, StopDeniesWaitingOpensAndReportsTheCountsPerPath) {
    const std::string twice = freshFile("twice");
    const std::string written = freshFile("written");
    const std::string never = freshFile("infected-never");
    client().script(never, infectedNeverReplied());
    for (int i = 0; i < 2; ++i) {
        Opener opener(twice);
        EXPECT_EQ(opener.result(), 0);
    }
    {
        Opener writer(written, true);
        ASSERT_EQ(writer.result(), 0);
        ASSERT_TRUE(eventually([&] { return client().callNames(written).size() == 6; }));
    }
    Opener waiting(never);
    ASSERT_TRUE(eventually([&] { return verdictRequests(never) == 1; }));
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
    const auto twiceLine = at("- " + twice + "\t:2");
    const auto writtenLine = at("- " + written + "\t:1", writeStat);
    EXPECT_LT(readStat, twiceLine);
    EXPECT_LT(twiceLine, writeStat);
    EXPECT_LT(writeStat, writtenLine);
    EXPECT_LT(writtenLine, at("[RT][SER] STOP"));
    EXPECT_EQ(fanotifyGroupOfThisProcess(), -1) << "the group is closed";
    stopHost();
}

}  // namespace
