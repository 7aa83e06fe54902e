// Saves cut short: the process killed before every system call of a save (in the middle of each
// write too), and every such call failing. Whatever happens, a load finds the old or the new
// settings, never a mix, and the next save puts the file right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "config/save_calls.h"
#include "config/xml_document.h"
#include "config_test_support.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using VEXConfig::XmlDocument;

std::string settingsText(const std::string& value) {
    return "<?xml version=\"1.0\"?>\n<TARVEL>\n\t<Selvaris>\n\t\t<Value>" + value +
           "</Value>\n\t\t<Version>3</Version>\n\t</Selvaris>\n</TARVEL>\n";
}

const std::string kOld = settingsText(std::string(300, 'o'));

struct NewText {
    const char* what;
    std::string value;
};
// A shorter text once left the old tail behind it, a longer one a mix of both.
const NewText kNewTexts[] = {{"shorter", std::string(40, 'n')}, {"longer", std::string(900, 'N')}};

// The step at which a save is cut short: the `at`-th call through the seam kills the process
// (a write first writes half its bytes) or fails.
struct Fault {
    int at = 0;
    bool kill = false;
    int calls = 0;
};
Fault g_fault;

bool cutHere() {
    if (++g_fault.calls != g_fault.at) {
        return false;
    }
    if (g_fault.kill) {
        raise(SIGKILL);
    }
    return true;
}

int faultyReserve(int fd, off_t length) {
    return cutHere() ? ENOSPC : posix_fallocate(fd, 0, length);
}

ssize_t faultyWrite(int fd, const void* data, std::size_t size, off_t offset) {
    if (g_fault.calls + 1 == g_fault.at && g_fault.kill && size > 1) {
        (void)::pwrite(fd, data, size / 2, offset);  // torn: half of it reaches the file
    }
    if (cutHere()) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, data, size, offset);
}

int faultyTruncate(int fd, off_t length) {
    if (cutHere()) {
        errno = EIO;
        return -1;
    }
    return ::ftruncate(fd, length);
}

int faultySync(int fd) {
    if (cutHere()) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int faultyRename(const char* from, const char* to) {
    if (cutHere()) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

// Routes the save's system calls through the fault for its lifetime.
class FaultySaveCalls {
public:
    FaultySaveCalls(int at, bool kill) : m_saved(VEXConfig::saveCalls()) {
        g_fault = Fault{at, kill, 0};
        VEXConfig::saveCalls() = {faultyReserve, faultyWrite, faultyTruncate, faultySync, faultyRename};
    }
    ~FaultySaveCalls() { VEXConfig::saveCalls() = m_saved; }
    int calls() const { return g_fault.calls; }

private:
    VEXConfig::SaveCalls m_saved;
};

void setValue(XmlDocument& doc, const std::string& value) {
    doc.getNode("TARVEL\\Selvaris\\Value").text().set(value.c_str());
}

// The tree of a document, printed as its save writes it.
std::string savedForm(XmlDocument& doc) {
    return "<?xml version=\"1.0\"?>\n" + cfgtest::printNode(doc.getNode(""));
}

// What a new load of the file finds; empty when nothing parses.
std::string loadedText(const std::string& path, bool& fromBackup) {
    LogCapture log;
    XmlDocument doc(path);
    fromBackup = log.count("was loaded instead") > 0;
    return doc.parsed() ? savedForm(doc) : std::string();
}

TEST(ConfigSaveFaults, KilledAtAnyStepTheOldOrTheNewSettingsLoadAndTheNextSaveRepairs) {
    for (const NewText& next : kNewTexts) {
        const std::string newText = settingsText(next.value);
        bool sawOld = false;
        bool sawNew = false;
        bool sawBackup = false;
        bool completed = false;
        for (int at = 1; at <= 64 && !completed; ++at) {
            TempDir dir;
            const std::string path = dir.file("TARVEL.xml");
            writeFile(path, kOld);
            const pid_t child = fork();
            if (child == 0) {
                XmlDocument doc(path);
                setValue(doc, next.value);
                FaultySaveCalls faults(at, true);
                _exit(doc.save() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << next.what << " step " << at;
                completed = true;  // no call left to cut
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << next.what << " step " << at;
            }

            bool fromBackup = false;
            const std::string loaded = loadedText(path, fromBackup);
            ASSERT_TRUE(loaded == kOld || loaded == newText) << next.what << " step " << at << ":\n" << loaded;
            sawOld = sawOld || loaded == kOld;
            sawNew = sawNew || loaded == newText;
            sawBackup = sawBackup || fromBackup;

            // A later process loads what is there and saves it: the file itself parses again.
            {
                XmlDocument repair(path);
                ASSERT_TRUE(repair.save()) << next.what << " step " << at;
            }
            EXPECT_EQ(readFile(path), loaded) << next.what << " step " << at;
        }
        EXPECT_TRUE(completed) << next.what;
        EXPECT_TRUE(sawOld && sawNew) << next.what;
        EXPECT_TRUE(sawBackup) << next.what << ": no kill left the file itself unreadable";
    }
}

TEST(ConfigSaveFaults, FailingCallsReportTheSaveAndTheNextSaveStoresTheTree) {
    for (const NewText& next : kNewTexts) {
        const std::string newText = settingsText(next.value);
        bool completed = false;
        for (int at = 1; at <= 64 && !completed; ++at) {
            TempDir dir;
            const std::string path = dir.file("TARVEL.xml");
            writeFile(path, kOld);
            XmlDocument doc(path);
            setValue(doc, next.value);
            bool saved = false;
            {
                FaultySaveCalls faults(at, false);
                saved = doc.save();
                completed = faults.calls() < at;
            }
            EXPECT_EQ(saved, completed) << next.what << " step " << at;

            bool fromBackup = false;
            const std::string loaded = loadedText(path, fromBackup);
            EXPECT_TRUE(loaded == kOld || loaded == newText) << next.what << " step " << at << ":\n" << loaded;
            if (saved) {
                EXPECT_EQ(readFile(path), newText) << next.what;
            }
            ASSERT_TRUE(doc.save()) << next.what << " step " << at;
            EXPECT_EQ(readFile(path), newText) << next.what << " step " << at;
            EXPECT_EQ(readFile(doc.backupPath()), newText) << next.what << " step " << at;
            EXPECT_FALSE(std::filesystem::exists(doc.backupPath() + ".tmp")) << next.what << " step " << at;
        }
        EXPECT_TRUE(completed) << next.what;
    }
}

TEST(ConfigSaveFaults, UnreadableFileFallsBackToTheBackupCopyWithAWarning) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    const std::string newText = settingsText("from the backup");
    writeFile(path + ".bak", newText);
    writeFile(path, "</" + kOld.substr(2));  // what a save cut short leaves
    LogCapture log;
    XmlDocument doc(path);
    EXPECT_TRUE(doc.parsed());
    EXPECT_EQ(log.starting("[XmlDocument] " + path + " does not parse", logger::LEVEL_WARNING).size(), 1u);
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(savedForm(doc), newText);
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(readFile(path), newText);

    // The backup copy is written by the save, readable by its owner only.
    struct stat info;
    ASSERT_EQ(stat(doc.backupPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(doc.backupPath()), newText);
}

}  // namespace
