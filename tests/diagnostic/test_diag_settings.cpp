// The main settings item on the real settings path in a private mount namespace: the check
// through the configuration library, and the repair that puts the repair copy in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <thread>

#include "agent_support.h"
#include "diag_test_support.h"
#include "diagnostic/cmn_filesystem.h"
#include "diagnostic/diag_settings.h"
#include "support/log_capture.h"

using namespace diagtest;
using Strings = std::vector<std::string>;
using S = CDiagItem::EVerificationStatus;

namespace {

// The path is built on the first call, not during static initialisation, so it does not depend on
// what other source files have initialised by then.
const std::string& settingsPath() {
    static const std::string path = install() + "/etc/TARVEL.xml";
    return path;
}
const std::string& repairPath() {
    static const std::string path = install() + "/repair/etc/TARVEL.xml";
    return path;
}

// Returns the whole st_mode, file type included, so a regular 0644 file gives 0100644. A path that
// cannot be read gives 0, which no existing file has. Links are followed.
unsigned modeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Sorted because directory iteration has no defined order. The tests compare the full list to show
// that a repair leaves no temporary copy beside the settings file.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DiagSettings : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        clearInstall();
        stageSettings();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, so the folder is emptied only when the
        // isolation holds.
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    CDiagMainConf& item() { return *m_item; }
    // A fresh item each time, as a fresh run of the program has.
    std::unique_ptr<CDiagMainConf> m_item =
        std::make_unique<CDiagMainConf>(settingsPath(), repairPath(), "TARVEL.xml", 0100644);
};

// Fails every chmod with EPERM; everything else as the real one.
class FailingChmod : public cmn::filesystem::pvt::Filesystem {
public:
    bool chmod(const std::string&, uint16_t) const override {
        // The repair's error line takes its reason from errno, so it has to be set along with the
        // false result; EPERM reads "Operation not permitted".
        errno = EPERM;
        return false;
    }
};

}  // namespace

TEST_F(DiagSettings, TheProgramsTreeHoldsTheCriticalMainSettingsItem) {
    CDiagSettings settings;
    // A fatal check, because the next line indexes the first child.
    ASSERT_EQ(settings.childItems().size(), 1u);
    const CDiagItem& conf = *settings.childItems()[0];
    EXPECT_TRUE(conf.isCritical());
    EXPECT_EQ(conf.getDescribingMessage(), "Main settings");
    EXPECT_EQ(attribute(conf, "Name"), "TARVEL.xml");
    EXPECT_EQ(settings.check(nullptr), S::Ok);
}

TEST_F(DiagSettings, CheckReadsTheFileAsSettingsWhateverItsMode) {
    EXPECT_EQ(item().doSelfCheck(), S::Ok);
    chmod(settingsPath().c_str(), 0600);  // the file table's mode row judges that
    EXPECT_EQ(item().doSelfCheck(), S::Ok);
    EXPECT_FALSE(item().missing());

    // An unclosed document, an empty file, and a well-formed one with a foreign root element:
    // parsing alone is not enough, the root has to be the expected one.
    for (const char* broken : {"<TARVEL><Selvaris>", "", "<Other/>"}) {
        SCOPED_TRACE(broken);
        writeFile(settingsPath(), broken);
        EXPECT_EQ(item().doSelfCheck(), S::CriticalFailed);
    }
}

TEST_F(DiagSettings, CheckOfAMissingFileSetsTheFlagAndCreatesNothing) {
    unlink(settingsPath().c_str());
    EXPECT_EQ(item().doSelfCheck(), S::CriticalFailed);
    // The flag is a by-product of the check, and a later repair by the same item relies on it, so
    // the two have to run on one object in this order.
    EXPECT_TRUE(item().missing());
    EXPECT_FALSE(fs::exists(settingsPath()));
}

TEST_F(DiagSettings, CheckWaitsWhileAnotherProcessHoldsTheFilesWriteLock) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    // The lock has to be held by another process: fcntl locks belong to a process, so one taken
    // here would not block a check in the same process. One pipe reports the lock, the other
    // releases the child.
    const pid_t child = fork();
    if (child == 0) {
        // A write lock needs a descriptor open for writing, hence O_RDWR although nothing is
        // written.
        const int fd = open(settingsPath().c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ready = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(fromChild[1], &ready, 1);
        char go;
        (void)!read(toChild[0], &go, 1);  // holds the lock until told
        // _exit ends the child without running the exit handlers or test teardown it inherited
        // through fork; the end of the process releases the lock.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char ready = 0;
    ASSERT_EQ(read(fromChild[0], &ready, 1), 1);
    // The checker may start only once the lock is known to be held; otherwise it could finish
    // first and the test would prove nothing.
    ASSERT_EQ(ready, 'y');

    std::atomic<bool> done{false};
    // A plain variable is enough: it is read after join, which orders the thread's write before
    // the read. The polled flag is read while the thread runs and so has to be atomic.
    S status = S::NotVerified;
    std::thread checker([&] {
        status = item().doSelfCheck();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    (void)!write(toChild[1], "g", 1);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    checker.join();
    EXPECT_EQ(status, S::Ok);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
        close(fd);
    }
}

TEST_F(DiagSettings, RepairReplacesABrokenFileWithTheRepairCopyAndLogsEachStep) {
    writeFile(settingsPath(), "<broken");
    // Content and mode are both wrong, so the repair has to put both right.
    chmod(settingsPath().c_str(), 0600);
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    LogCapture log;
    EXPECT_TRUE(item().doSelfRepair());
    // 33188 is 0100644 in decimal, the mode the item was built with. The texts are compared to the
    // letter, spacing included.
    EXPECT_EQ(log.entries(),
              (std::vector<std::pair<int, std::string>>{{logger::LEVEL_DEBUG, "Repair main settings"},
                                                        {logger::LEVEL_INFO, "Remove settings: OK"},
                                                        {logger::LEVEL_INFO, "Copy from repair settings : OK"},
                                                        {logger::LEVEL_INFO, "chmod settings to33188 ok"}}));
    EXPECT_EQ(readFile(settingsPath()), readFile(repairPath()));
    EXPECT_EQ(modeOf(settingsPath()), 0100644u);
    EXPECT_EQ(entriesOf(install() + "/etc"), Strings({"TARVEL.xml"}));
    EXPECT_EQ(item().doSelfCheck(), S::Ok);
}

TEST_F(DiagSettings, RepairOfAFileTheTableAlreadyRestoredOnlyChecksAgain) {
    const std::string good = readFile(settingsPath());
    unlink(settingsPath().c_str());
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    // The item still carries the missing flag from its check when the file reappears, which is the
    // state that makes the repair check again before it copies.
    writeFile(settingsPath(), good);  // the table's row copies it back first in a repair pass
    struct stat before;
    ::stat(settingsPath().c_str(), &before);
    LogCapture log;
    EXPECT_TRUE(item().doSelfRepair());
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts().front(), "Repair main settings");
    EXPECT_TRUE(log.matching("Copy").empty());
    struct stat after;
    ::stat(settingsPath().c_str(), &after);
    // Moving a new file into place would change the inode number, so an equal number shows that
    // the file was left alone.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(DiagSettings, RepairWithoutFileOrRepairCopyFailsAndLogsBoth) {
    unlink(settingsPath().c_str());
    unlink(repairPath().c_str());
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    LogCapture log;
    EXPECT_FALSE(item().doSelfRepair());
    // A failed removal does not end the repair; the copy is still tried and logged. The copy's
    // error names the settings path even though the repair copy is what cannot be found.
    EXPECT_EQ(log.errors(), Strings({"FAILED Remove " + settingsPath() + ": No such file or directory",
                                     "FAILED copy " + settingsPath() + ": No such file or directory"}));
    EXPECT_FALSE(fs::exists(settingsPath()));
}

TEST_F(DiagSettings, RepairWithoutARepairCopyKeepsTheOldFile) {
    writeFile(settingsPath(), "<broken but still the product's");
    unlink(repairPath().c_str());
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    LogCapture log;
    EXPECT_FALSE(item().doSelfRepair());
    EXPECT_EQ(log.errors(), Strings({"FAILED copy " + settingsPath() + ": No such file or directory"}));
    // The old content survives because the repair needs a usable copy before it gives up the
    // existing file. A broken file can still be examined; a missing one cannot.
    EXPECT_EQ(readFile(settingsPath()), "<broken but still the product's");
    EXPECT_EQ(entriesOf(install() + "/etc"), Strings({"TARVEL.xml"}));
}

TEST_F(DiagSettings, RepairOnAFullDiskKeepsTheOldFileAndLeavesNoPartialCopy) {
    const std::string folder = install() + "/etc";
    // The process-wide configuration keeps its file open: have it open the file below the mount.
    ASSERT_EQ(item().doSelfCheck(), S::Ok);
    // 8k is two pages of 4096 bytes: the broken settings take one and the filler the other.
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k,mode=0755"), 0);
    // A destructor, so that the mount also goes when an ASSERT leaves the test early, and before
    // TearDown empties the folder. MNT_DETACH works even while a file on the mount is still open.
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    writeFile(settingsPath(), "<broken/>");
    // Fill what is left, so the repair copy cannot be written beside the file.
    {
        std::string filler(4096, 'x');
        const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        // Writes until the disk refuses more, so the loop's end is itself the proof that no space
        // is left.
        while (write(fd, filler.data(), filler.size()) > 0) {
        }
        close(fd);
    }
    // The copy is larger than the whole mount, so it could not fit even if the old file's page
    // were freed.
    ASSERT_GT(readFile(repairPath()).size(), 8192u);
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    LogCapture log;
    EXPECT_FALSE(item().doSelfRepair());
    EXPECT_EQ(log.errors(), Strings({"FAILED copy " + settingsPath() + ": No space left on device"}));
    EXPECT_EQ(readFile(settingsPath()), "<broken/>");
    // Byte order puts capitals first, so TARVEL.xml comes before filler.
    EXPECT_EQ(entriesOf(folder), Strings({"TARVEL.xml", "filler"}));
}

TEST_F(DiagSettings, RepairReportsAFailingChmodAndKeepsTheOldFile) {
    writeFile(settingsPath(), "<broken");
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    auto previous = cmn::filesystem::pvt::ReplaceFilesystem(std::make_unique<FailingChmod>());
    LogCapture log;
    EXPECT_FALSE(item().doSelfRepair());
    // The replacement is process-wide, so the real one goes back right after the repair, with no
    // fatal check in between that could skip this line.
    cmn::filesystem::pvt::ReplaceFilesystem(std::move(previous));
    EXPECT_EQ(log.errors(), Strings({"FAILED chmod " + settingsPath() + " to 33188: Operation not permitted"}));
    // The mode is set on the new file before it takes the old one's place.
    EXPECT_EQ(readFile(settingsPath()), "<broken");
    EXPECT_EQ(entriesOf(install() + "/etc"), Strings({"TARVEL.xml"}));
}

TEST_F(DiagSettings, RepairCopyThatDoesNotParseFailsAndKeepsTheOldFile) {
    writeFile(settingsPath(), "<broken but still the product's");
    // The closing tag does not match the open element. The repair finds this by reading the copy
    // as settings before the exchange.
    writeFile(repairPath(), "<TARVEL><unclosed></TARVEL>");
    ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
    LogCapture log;
    EXPECT_FALSE(item().doSelfRepair());
    EXPECT_EQ(log.errors(), Strings({"FAILED copy " + settingsPath() + ": the repair copy does not read as settings"}));
    EXPECT_EQ(readFile(settingsPath()), "<broken but still the product's");
    EXPECT_EQ(entriesOf(install() + "/etc"), Strings({"TARVEL.xml"}));
}

// A repair copy that another user can have replaced is never copied into place as root.
TEST_F(DiagSettings, RepairCopyThatAnotherUserCanChangeIsNotCopied) {
    const std::string repairFolder = install() + "/repair/etc";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"folder owned by 1001", [&] { chown(repairFolder.c_str(), 1001, 1001); }},
        {"copy writable by its group", [&] { chmod(repairPath().c_str(), 0664); }},
        {"copy owned by 1001", [&] { chown(repairPath().c_str(), 1001, 0); }},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        stageSettings();
        // The first case gives this folder to 1001. Without the reset, the later cases would be
        // refused for the folder's owner and not for their own fault.
        chown(repairFolder.c_str(), 0, 0);
        writeFile(settingsPath(), "<broken");
        fault();
        ASSERT_EQ(item().doSelfCheck(), S::CriticalFailed);
        LogCapture log;
        EXPECT_FALSE(item().doSelfRepair());
        // The three faults are refused with the same text, so the log does not tell which of them
        // was found.
        EXPECT_EQ(log.errors(), Strings({"FAILED copy " + settingsPath() + ": Operation not permitted"}));
        EXPECT_EQ(readFile(settingsPath()), "<broken");
    }
}
