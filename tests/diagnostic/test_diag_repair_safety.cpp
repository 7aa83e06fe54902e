// The repair pass as root against a non-root user (uid 1001) who owns a folder of the install:
// links planted before the check or between the check and the repair, a repair tree the user
// can change, and a disk too full for a copy. Real files, links and processes, in a private
// mount namespace over the install path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <functional>

#include "diag_test_support.h"

namespace {

using namespace diagtest;
using S = CDiagItem::EVerificationStatus;

constexpr uid_t kUser = 1001;

// What a file or folder outside the install looks like; the repairs must leave it as it was.
struct Snapshot {
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string content;
    bool operator==(const Snapshot& o) const {
        return mode == o.mode && uid == o.uid && gid == o.gid && content == o.content;
    }
};

Snapshot snapshot(const std::string& path) {
    Snapshot s;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        s.mode = info.st_mode;
        s.uid = info.st_uid;
        s.gid = info.st_gid;
        if (S_ISREG(info.st_mode)) {
            s.content = readFile(path);
        }
    }
    return s;
}

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    return out << std::oct << s.mode << std::dec << " " << s.uid << ":" << s.gid << " \"" << s.content << "\"";
}

// Replaces `path` by a symbolic link to `target`, as the user.
bool plantLink(const std::string& path, const std::string& target) {
    return asUser(kUser, [&] {
        unlink(path.c_str());
        return symlink(target.c_str(), path.c_str()) == 0;
    });
}

unsigned modeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

class DiagRepairSafety : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        {
            ScopedCommands path({"systemctl", "pkexec"});
            m_table = std::make_unique<CDiagFiles>();
        }
        m_rows = rowsOf(*m_table);
        stageInstall(m_rows);
        // Victims outside the install: root's secret, a file of another user, a root folder.
        m_secret = m_outside.file("secret");
        writeFile(m_secret, "root only\n");
        chmod(m_secret.c_str(), 0600);
        m_foreign = m_outside.file("foreign");
        writeFile(m_foreign, "another user's\n");
        chmod(m_foreign.c_str(), 0640);
        chown(m_foreign.c_str(), 1000, 1000);
        m_folder = m_outside.file("folder");
        mkdir(m_folder.c_str(), 0700);
        // The user can reach the install's entries only; the victims' folder stays root's.
        chmod(m_outside.path().c_str(), 0755);
    }
    void TearDown() override {
        if (!m_mounted.empty()) {
            umount2(m_mounted.c_str(), MNT_DETACH);
        }
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    const Row& row(const std::string& path) const {
        for (const Row& r : m_rows) {
            if (r.path == path) {
                return r;
            }
        }
        throw std::runtime_error("no row " + path);
    }
    std::vector<S> leafStatuses(const std::string& path) const {
        std::vector<S> out;
        for (const auto& leaf : row(path).file->childItems()) {
            out.push_back(leaf->ownStatus());
        }
        return out;
    }
    void expectVictimsUntouched() const {
        EXPECT_EQ(snapshot(m_secret), m_secretBefore);
        EXPECT_EQ(snapshot(m_foreign), m_foreignBefore);
        EXPECT_EQ(snapshot(m_folder), m_folderBefore);
    }
    // A regular file of the install with its repair copy's content, its mode and owner 0:0.
    void expectRestored(const std::string& path) const {
        const Row& r = row(path);
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode, r.mode) << path;
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, 0u) << path;
        EXPECT_EQ(info.st_nlink, 1u) << path;
        EXPECT_EQ(readFile(path), readFile(r.repairPath)) << path;
    }
    void takeSnapshots() {
        m_secretBefore = snapshot(m_secret);
        m_foreignBefore = snapshot(m_foreign);
        m_folderBefore = snapshot(m_folder);
    }

public:
    TempDir m_outside;
    std::string m_secret, m_foreign, m_folder, m_mounted;
    Snapshot m_secretBefore, m_foreignBefore, m_folderBefore;
    std::unique_ptr<CDiagFiles> m_table;
    std::vector<Row> m_rows;
};

// database/ and translations/ given to the user (a fault the tool repairs), and the install
// folder too: links to files and folders outside the install at file rows (critical and plain,
// whose targets have a wrong mode or owner), at a folder row and at a temporary folder row.
TEST_F(DiagRepairSafety, LinksPlantedAtEachKindOfRowNeverLeadARepairOutsideTheInstall) {
    const std::string signatures = install() + "/database/main.vdb";  // critical
    const std::string translation = install() + "/translations/english.qm";
    const std::string loader = install() + "/load_vex.sh";
    const std::string doc = install() + "/doc";
    const std::string tmp = install() + "/tmp";
    for (const std::string& folder : {install(), install() + "/database", install() + "/translations"}) {
        ASSERT_EQ(chown(folder.c_str(), kUser, kUser), 0);
    }
    ASSERT_TRUE(plantLink(signatures, m_secret));
    ASSERT_TRUE(plantLink(translation, m_foreign));
    ASSERT_TRUE(plantLink(loader, m_secret));
    ASSERT_TRUE(asUser(kUser, [&] { return rename(doc.c_str(), (doc + ".old").c_str()) == 0; }));
    ASSERT_TRUE(plantLink(doc, m_folder));
    ASSERT_TRUE(plantLink(tmp, m_folder));
    takeSnapshots();

    EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
    for (const std::string& path : {signatures, loader, translation}) {
        const S missing = row(path).critical ? S::CriticalFailed : S::Failed;
        EXPECT_EQ(leafStatuses(path), std::vector<S>({missing, S::Failed, S::NotVerified, S::NotVerified})) << path;
    }
    EXPECT_TRUE(m_table->repair(nullptr));
    expectVictimsUntouched();
    for (const std::string& path : {signatures, translation, loader}) {
        expectRestored(path);
    }
    EXPECT_EQ(modeOf(doc), S_IFDIR | 0755u);
    EXPECT_TRUE(S_ISLNK(modeOf(tmp))) << "a link where a temporary folder may be is left alone";
    fs::remove_all(doc + ".old");
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

// A second hard link to a file outside the install (made here by root: the kernel's protected
// hard links keep a user from linking root's files) is never chmodded or chowned.
TEST_F(DiagRepairSafety, FileWithASecondHardLinkIsReplacedNeverChanged) {
    const std::string vex = install() + "/vex";
    const std::string outside = fs::path(install()).parent_path().parent_path().string() + "/hard-linked";
    writeFile(outside, "root only\n");
    chmod(outside.c_str(), 0600);
    unlink(vex.c_str());
    if (link(outside.c_str(), vex.c_str()) != 0) {
        unlink(outside.c_str());
        GTEST_SKIP() << "the install path and its parent folder lie on different file systems";
    }
    const Snapshot before = snapshot(outside);
    EXPECT_EQ(m_table->check(nullptr), S::Failed);
    EXPECT_EQ(leafStatuses(vex), std::vector<S>({S::Failed, S::Failed, S::NotVerified, S::NotVerified}));
    EXPECT_TRUE(m_table->repair(nullptr));
    EXPECT_EQ(snapshot(outside), before);
    expectRestored(vex);
    unlink(outside.c_str());
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

// The check saw a fault; while root reads the question box, the user (owning the install folder)
// swaps in a link: at the file itself, or in place of the folder above it, which the check found
// in order and so is not repaired.
TEST_F(DiagRepairSafety, LinkSwappedInBetweenCheckAndRepairIsNeverWrittenThrough) {
    const std::string eula = install() + "/doc/EULA";
    const std::string victimInFolder = m_folder + "/EULA";
    struct Case {
        const char* name;
        std::string path;
        std::function<void(const std::string&)> fault;
        std::function<bool(const DiagRepairSafety&)> plant;
        bool repairs;
    };
    const auto linkAtFile = [](const std::string& path) {
        return [path](const DiagRepairSafety& t) { return plantLink(path, t.m_secret); };
    };
    const Case cases[] = {
        {"missing file: the copy replaces the link", install() + "/tvlagent",
         [](const std::string& p) { unlink(p.c_str()); }, linkAtFile(install() + "/tvlagent"), true},
        {"wrong mode: the chmod is refused", install() + "/tvlscan",
         [](const std::string& p) { chmod(p.c_str(), 0700); }, linkAtFile(install() + "/tvlscan"), false},
        {"wrong owner: the chown is refused", install() + "/tvltcpd",
         [](const std::string& p) { chown(p.c_str(), kUser, 0); }, linkAtFile(install() + "/tvltcpd"), false},
        {"wrong mode, the folder above swapped for a link", eula, [](const std::string& p) { chmod(p.c_str(), 0600); },
         [](const DiagRepairSafety& t) {
             const std::string doc = install() + "/doc";
             return asUser(kUser, [&] {
                 return rename(doc.c_str(), (doc + ".old").c_str()) == 0 &&
                        symlink(t.m_folder.c_str(), doc.c_str()) == 0;
             });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stageInstall(m_rows);
        writeFile(victimInFolder, "root only\n");
        chmod(victimInFolder.c_str(), 0640);
        ASSERT_EQ(chown(install().c_str(), kUser, kUser), 0);
        c.fault(c.path);
        EXPECT_NE(m_table->check(nullptr), S::Ok);
        takeSnapshots();
        const Snapshot inFolder = snapshot(victimInFolder);
        ASSERT_TRUE(c.plant(*this));
        EXPECT_EQ(m_table->repair(nullptr), c.repairs);
        expectVictimsUntouched();
        EXPECT_EQ(snapshot(victimInFolder), inFolder);
        if (!c.repairs) {
            // The next pass finds the link and replaces it.
            EXPECT_NE(m_table->check(nullptr), S::Ok);
            EXPECT_TRUE(m_table->repair(nullptr));
            expectVictimsUntouched();
            EXPECT_EQ(snapshot(victimInFolder), inFolder);
        }
        expectRestored(c.path);
        fs::remove_all(install() + "/doc.old");
        EXPECT_EQ(m_table->check(nullptr), S::Ok);
    }
}

// repair/scanners given to the user, who replaces a plug-in's repair copy: nothing is copied,
// and the repair copy's row says why.
TEST_F(DiagRepairSafety, RepairCopyInAFolderTheUserOwnsIsNeverInstalled) {
    const Row& plugin = row(install() + "/scanners/zip.so");
    const std::string repairFolder = install() + "/repair/scanners";
    ASSERT_EQ(chown(repairFolder.c_str(), kUser, kUser), 0);
    ASSERT_TRUE(asUser(kUser, [&] {
        unlink(plugin.repairPath.c_str());
        writeFile(plugin.repairPath, "the user's code\n");
        return chmod(plugin.repairPath.c_str(), 0755) == 0;
    }));
    unlink(plugin.path.c_str());

    EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
    const CDiagItem* repairRow = nullptr;
    for (const auto& item : m_table->childItems()) {
        if (dynamic_cast<const CDiagRepairFile*>(item.get()) != nullptr &&
            attribute(*item->childItems()[0], "Value") == plugin.repairPath) {
            repairRow = item.get();
        }
    }
    ASSERT_NE(repairRow, nullptr);
    EXPECT_EQ(repairRow->xmlStatus(), "Failed");  // as the report shows it

    EXPECT_FALSE(m_table->repair(nullptr));
    EXPECT_FALSE(fs::exists(plugin.path));
    EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
}

// A copy that the disk cannot hold fails its row, leaves the old entry as it was (nothing, or a
// dangling link) and no part of the copy behind, and is not taken for a repaired file.
TEST_F(DiagRepairSafety, CopyOntoAFullDiskFailsAndLeavesTheOldEntry) {
    const std::string scanners = install() + "/scanners";
    const Row& plugin = row(scanners + "/pe.so");
    for (const bool danglingLink : {false, true}) {
        SCOPED_TRACE(danglingLink ? "a dangling link at the path" : "a missing file");
        stageInstall(m_rows);
        ASSERT_EQ(mount("tmpfs", scanners.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0);
        m_mounted = scanners;
        std::vector<std::string> entries;
        for (const Row& r : m_rows) {
            if (r.kind == Row::File && r.path.rfind(scanners + "/", 0) == 0 && r.path != plugin.path) {
                putFile(r.path, r.mode, "installed\n");
                entries.push_back(fs::path(r.path).filename().string());
            }
        }
        if (danglingLink) {
            ASSERT_EQ(symlink("pe.so.gone", plugin.path.c_str()), 0);
            entries.push_back("pe.so");
        }
        putFile(plugin.repairPath, plugin.mode, std::string(2 << 20, 'x'));

        EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
        EXPECT_FALSE(m_table->repair(nullptr));
        EXPECT_EQ(S_ISLNK(modeOf(plugin.path)), danglingLink);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(scanners)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(left, entries);
        EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
        ASSERT_EQ(umount2(scanners.c_str(), MNT_DETACH), 0);
        m_mounted.clear();
    }
}

// Paths are handed to the system as they are: no shell ever sees them.
TEST_F(DiagRepairSafety, PathsWithShellCharactersAreCopiedUnchanged) {
    ScopedWorkingFolder cwd(install());  // where an injected command would leave its mark
    const std::string source = install() + "/repair/repair copy; touch injected";
    putFile(source, 0100644, "content");
    const std::string target = install() + "/target $(touch injected2) 'q\" *";
    CDiagFilePath item(QString::fromStdString(target), QString::fromStdString(source), false);
    EXPECT_EQ(item.doSelfCheck(), S::Failed);
    EXPECT_TRUE(item.doSelfRepair());
    EXPECT_EQ(readFile(target), "content");
    EXPECT_FALSE(fs::exists(install() + "/injected"));
    EXPECT_FALSE(fs::exists(install() + "/injected2"));
    EXPECT_EQ(item.doSelfCheck(), S::Ok);
}

}  // namespace
