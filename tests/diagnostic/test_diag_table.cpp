// The installation file table: its rows against an independent transcription, the rows that
// depend on systemctl and pkexec, and its checks and repairs on a staged installation at the
// real install path (inside a private mount namespace).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/av_settings.h"
#include "diag_test_support.h"
#include "diagnostic/diag_root.h"
#include "fake_item.h"

namespace {

using namespace diagtest;
using S = CDiagItem::EVerificationStatus;

// These include the regular-file bit 0100000, because rows are compared with a complete st_mode. A
// folder at a file's path therefore differs even when its permission bits agree.
constexpr unsigned X = 0100755, D = 0100644, W = 0100644;

// One expected row. An empty name stands for a row whose file name the product's engine package
// gives: only its folder, mode and criticality are fixed.
struct Expected {
    Row::Kind kind;
    std::string path;  // below the install path unless absolute
    unsigned mode;
    bool critical;
    std::string repair = "";  // only for the absolute rows
    bool absolute = false;
    std::string unnamedIn = "";  // folder of an unnamed row
};

// Mode and criticality are placeholders here: the comparison stops after kind and path for folder
// rows.
Expected folder(const std::string& p) {
    return {Row::Folder, p, 0, false};
}
Expected file(const std::string& p, unsigned m, bool c) {
    return {Row::File, p, m, c};
}
// The path stays empty, which is the mark the comparison uses to check just the folder part of the
// row's path.
Expected unnamed(const std::string& in, unsigned m, bool c) {
    return {Row::File, "", m, c, "", false, in};
}

// The order is part of the expectation, because rows are compared by index. One missing or extra
// entry shifts all that follow.
std::vector<Expected> expectedTable(bool systemctl, bool pkexec) {
    const std::string repair = install() + "/repair";
    std::vector<Expected> t = {folder(""),
                               file("/vex", X, false),
                               file("/vexdiagnostic", X, false),
                               file("/vexlogviewer", X, false),
                               file("/qvsver.dat", D, false),
                               file("/tvlagent", X, true),
                               file("/tvlscan", X, false),
                               file("/tvltcpd", X, false),
                               file("/libScanTap.so", X, true),
                               file("/libScanTap.so.1", X, false),
                               file("/libScanTap.so.1.0", X, true),
                               file("/libScanTap.so.1.0.0", X, true),
                               file("/libSCANHOST.so", X, true)};
    for (int i = 0; i < 6; ++i)
        t.push_back(unnamed("", X, true));
    t.push_back(file("/load_vex.sh", X, false));
    t.push_back(file("/load_tvlagent.sh", X, false));
    t.push_back(file("/uninstall.sh", X, false));
    // One of the two service files is listed in either case, so systemctl changes which row stands
    // here but not how many rows there are. The init script's repair copy is the agent loader,
    // under a different name.
    if (systemctl) {
        t.push_back({Row::File, "/etc/systemd/system/tvlavd.service", D, true, repair + "/etc/tvlavd.service", true});
    } else {
        t.push_back({Row::File, "/etc/init.d/tvlavd", X, true, repair + "/load_tvlagent.sh", true});
    }
    // This row exists only with pkexec, so the table is one row shorter without it: 139 instead of
    // 140.
    if (pkexec) {
        t.push_back({Row::File, "/usr/share/polkit-1/actions/com.tarvel.pkexec.policy", D, false,
                     repair + "/etc/com.tarvel.pkexec.policy", true});
    }
    t.push_back({Row::File, "/etc/udev/rules.d/70-tarvel.rules", D, false, repair + "/etc/70-tarvel.rules", true});
    t.push_back(folder("/database"));
    t.push_back(unnamed("/database", W, true));
    t.push_back(unnamed("/database", W, true));
    t.push_back(folder("/doc"));
    t.push_back(file("/doc/EULA", D, false));
    t.push_back(folder("/etc"));
    t.push_back(file("/etc/TARVEL.xml", D, true));
    t.push_back(folder("/menu"));
    const std::pair<const char*, unsigned> menu[] = {{"tarvel-qvs-64.png", D},
                                                     {"tarvel-qvs.desktop", X},
                                                     {"tarvel-diagnostics-qvs.desktop", X},
                                                     {"tarvel-qvs.menu", D},
                                                     {"tarvel-tarvel.directory", D},
                                                     {"tarvel-tarvel-64.png", D},
                                                     {"tarvel-diagnostics-64.png", D},
                                                     {"tarvel-logviewer-64.png", D},
                                                     {"tarvel-diagnostics-pam", D},
                                                     {"tarvel-diagnostics-console", D},
                                                     {"tarvel-logviewer", X},
                                                     {"tarvel-logviewer.desktop", X},
                                                     {"tarvel-diagnostics", X}};
    for (const auto& [name, mode] : menu)
        t.push_back(file(std::string("/menu/") + name, mode, false));
    t.push_back(folder("/scanners"));
    t.push_back(unnamed("/scanners", D, true));
    for (int i = 0; i < 19; ++i)
        t.push_back(unnamed("/scanners", X, true));
    t.push_back(folder("/translations"));
    // Typed out in byte order, as the table lists them.
    const char* const languages[] = {"arabic", "brazilian", "bulgarian", "chinese_s", "chinese_t", "croatian",
                                     "czech",  "dutch",     "english",   "estonian",  "french",    "german",
                                     "greek",  "hungarian", "italian",   "polish",    "russian",   "serbian",
                                     "slovak", "spanish",   "swedish",   "turkish",   "ukrainian"};
    // 23 languages in three forms give 69 rows. The lists are kept apart because the prefixed
    // names sort as blocks between the plain ones.
    std::vector<std::string> plain, cfg, viewer;
    for (const char* l : languages) {
        plain.push_back(std::string(l) + ".qm");
        cfg.push_back(std::string("cfg_") + l + ".qm");
        viewer.push_back(std::string("logviewer_") + l + ".qm");
    }
    // arabic..bulgarian, cfg_*, chinese_s..italian, logviewer_*, polish..ukrainian
    std::vector<std::string> names(plain.begin(), plain.begin() + 3);
    // The cfg_ block sorts after bulgarian and before chinese_s, at index 3. The logviewer_ block
    // sorts after italian and before polish, at index 15. A new language has to move these cuts if
    // it sorts ahead of them.
    names.insert(names.end(), cfg.begin(), cfg.end());
    names.insert(names.end(), plain.begin() + 3, plain.begin() + 15);
    names.insert(names.end(), viewer.begin(), viewer.end());
    names.insert(names.end(), plain.begin() + 15, plain.end());
    for (const std::string& n : names)
        t.push_back(file("/translations/" + n, D, false));
    t.push_back(folder("/repair"));
    // The slash at the end is part of the expected path; the comparison is exact, so dropping it
    // would fail the row.
    t.push_back({Row::TmpFolder, "/tmp/", 0, false});
    t.push_back({Row::TmpFolder, "/Quarantine", 0, false});
    return t;
}

void expectTableMatches(const std::vector<Row>& rows, const std::vector<Expected>& expected) {
    // A fatal check ends this helper, because the loop indexes both lists with one counter. The
    // caller goes on to its next statement.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Expected& e = expected[i];
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + row.path);
        EXPECT_EQ(row.kind, e.kind);
        // Folder and temporary-folder rows carry no mode, criticality or repair path to compare,
        // so they end here.
        if (e.kind != Row::File) {
            EXPECT_EQ(row.path, install() + e.path);
            continue;
        }
        EXPECT_EQ(row.mode, e.mode);
        EXPECT_EQ(row.critical, e.critical);
        // An absolute row lies outside the install folder, so its repair path cannot be derived
        // from its own path and is compared with the one typed out.
        if (e.absolute) {
            EXPECT_EQ(row.path, e.path);
            EXPECT_EQ(row.repairPath, e.repair);
            continue;
        }
        if (e.path.empty()) {
            const std::string prefix = install() + e.unnamedIn + "/";
            // rfind from position 0 tests for a prefix. The next line then finds no further slash,
            // so the file lies directly in that folder: for "/scanners" a name such as scanners/a
            // passes and scanners/b/a fails.
            EXPECT_EQ(row.path.rfind(prefix, 0), 0u);
            EXPECT_EQ(row.path.find('/', prefix.size()), std::string::npos);
        } else {
            EXPECT_EQ(row.path, install() + e.path);
        }
        // A row inside the install folder has its repair copy at the same relative path below
        // /repair: /doc/EULA is restored from /repair/doc/EULA. This holds for the unnamed rows as
        // well.
        EXPECT_EQ(row.repairPath, install() + "/repair" + row.path.substr(install().size()));
    }
}

TEST(DiagTable, RowsFollowTheInstallationTableForEachCommandSet) {
    struct Case {
        bool systemctl, pkexec;
        size_t rows;
        int items;
    };
    // The item counts follow from the rows. A file row has 7 items: four on the file and their
    // container, one on the repair copy and its container. A folder row has 1. With pkexec that is
    // 130 files and 10 folders, 130 * 7 + 10 = 920; without it 129 * 7 + 10 = 913.
    for (const Case c : {Case{true, true, 140, 920}, Case{true, false, 139, 913}, Case{false, true, 140, 920},
                         Case{false, false, 139, 913}}) {
        SCOPED_TRACE(std::string("systemctl ") + (c.systemctl ? "yes" : "no") + ", pkexec " +
                     (c.pkexec ? "yes" : "no"));
        std::vector<std::string> commands;
        if (c.systemctl)
            commands.push_back("systemctl");
        if (c.pkexec)
            commands.push_back("pkexec");
        std::unique_ptr<CDiagFiles> table;
        {
            // The command set is in force just while the constructor runs, which is when the table
            // looks for systemctl and pkexec.
            ScopedCommands path(commands);
            table = std::make_unique<CDiagFiles>();
        }
        const std::vector<Row> rows = rowsOf(*table);
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(table->getCountItems(), c.items);
        expectTableMatches(rows, expectedTable(c.systemctl, c.pkexec));
    }
}

TEST(DiagTable, CommandsAreReadOnceWhenTheTableIsBuilt) {
    std::unique_ptr<CDiagFiles> table;
    {
        ScopedCommands path({"systemctl"});
        table = std::make_unique<CDiagFiles>();
    }
    // The commands are swapped after the table was built. A second look would now give 140 rows
    // with the init script; the expected 139 rows with the systemd unit show that there is none.
    ScopedCommands path({"pkexec"});
    const auto rows = rowsOf(*table);
    EXPECT_EQ(rows.size(), 139u);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const Row& r) { return r.path == "/etc/systemd/system/tvlavd.service"; }));
}

TEST(DiagTable, UnnamedScannerRowsAreFifteenPluginsEachFollowedByItsCompanions) {
    CDiagFiles table;
    const auto rows = rowsOf(table);
    std::vector<std::string> scanners;
    for (const Row& r : rows) {
        if (r.kind == Row::File && r.path.rfind(install() + "/scanners/", 0) == 0) {
            // 10 is the length of "/scanners/", so the bare file name remains.
            scanners.push_back(r.path.substr(install().size() + 10));
        }
    }
    // One leading data file, 15 plugins and 4 companions make 20. The check is fatal because the
    // loop below relies on that first entry being there.
    ASSERT_EQ(scanners.size(), 20u);
    int plugins = 0, limits = 0, nodumps = 0;
    std::string lastPlugin;
    // Starts at 1 because the first row is the data file with mode 0644, which is neither a plugin
    // nor a companion.
    for (size_t i = 1; i < scanners.size(); ++i) {
        const std::string& name = scanners[i];
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
            ++plugins;
            lastPlugin = name;
        } else {
            EXPECT_TRUE(name == lastPlugin + ".limit" || name == lastPlugin + ".nodump") << name;
            // The entry before a companion has to be the library itself, so a library can have one
            // companion at most: a second would follow the first companion and fail here.
            EXPECT_TRUE(scanners[i - 1] == lastPlugin) << name << " must follow its library directly";
            (name == lastPlugin + ".limit" ? limits : nodumps)++;
        }
    }
    EXPECT_EQ(plugins, 15);
    EXPECT_EQ(limits, 3);
    EXPECT_EQ(nodumps, 1);
}

TEST(DiagTable, RootCountsEveryItemBelowIt) {
    ScopedCommands path({"systemctl"});
    // The root does not count itself. 913 is the table's count with systemctl and without pkexec,
    // and each of the other two branches adds its container and one item.
    CDiagnostics diagnostics;
    // Files with its 913 items, Settings and its item, Components and its item.
    EXPECT_EQ(diagnostics.getCountItems(), 1 + 913 + 2 + 2);
}

class DiagStagedInstall : public ::testing::Test {
protected:
    // A skipped test returns before rebuild, so the table and rows stay empty and nothing is
    // staged at the install path.
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        rebuild();
    }
    // A new table (no statuses recorded yet) over a newly staged installation.
    void rebuild() {
        {
            ScopedCommands path({"systemctl", "pkexec"});
            m_table = std::make_unique<CDiagFiles>();
        }
        // The rows point to items owned by the table, so they have to be taken again whenever the
        // table is replaced. References handed out by row() end with the old list.
        m_rows = rowsOf(*m_table);
        stageInstall(m_rows);
    }
    void TearDown() override {
        // Asked again because TearDown runs after a skipped SetUp too, and emptying the install
        // path is acceptable just inside the private namespace.
        if (isolateSystemFolders())
            clearInstall();
    }

    // Throws for an unknown path, so a mistyped path in a test shows up as an error naming it and
    // not as a wrong status. The reference points into m_rows and lasts until the rows are
    // rebuilt.
    const Row& row(const std::string& path) const {
        for (const Row& r : m_rows) {
            if (r.path == path)
                return r;
        }
        throw std::runtime_error("no row " + path);
    }
    // The own or folded status of every row, by path; a file row by its file container.
    std::map<std::string, S> rowStatuses() const {
        std::map<std::string, S> out;
        for (const Row& r : m_rows) {
            // The effective status of a file's container sums up its items, so one failing item is
            // enough to make the row differ from Ok.
            out[r.path] = r.kind == Row::File ? r.file->effectiveStatus() : r.folder->effectiveStatus();
        }
        return out;
    }
    // Every row Ok except `failing`.
    void expectOnlyRowFails(const std::string& failing) const {
        for (const auto& [path, status] : rowStatuses()) {
            if (path == failing) {
                EXPECT_NE(status, S::Ok) << path;
            } else {
                EXPECT_EQ(status, S::Ok) << path;
            }
        }
    }
    // The items' own statuses, in the order path, mode, GID, UID, which is the order the expected
    // lists below are written in.
    std::vector<S> leafStatuses(const Row& r) const {
        std::vector<S> out;
        for (const auto& leaf : r.file->childItems())
            out.push_back(leaf->ownStatus());
        return out;
    }

    // Declared ahead of the rows, so that it is destroyed after them; the rows hold pointers into
    // it.
    std::unique_ptr<CDiagFiles> m_table;
    std::vector<Row> m_rows;
};

TEST_F(DiagStagedInstall, CorrectInstallationIsOkEverywhere) {
    RecordingVisualiser progress;
    EXPECT_EQ(m_table->check(&progress), S::Ok);
    // 140 rows with both commands give 920 items, and the table adds its own message.
    EXPECT_EQ(progress.messages.size(), 921);  // every item below the table and the table itself
    // Each leaf shows its path, containers nothing: the install folder, then /vex's repair copy
    // and its container, then /vex's four items and its container.
    const QString vex = QString::fromStdString(install() + "/vex");
    const QString vexRepair = QString::fromStdString(install() + "/repair/vex");
    // The order is depth first, each container after its children. The repair copy of a file is
    // looked at before the file itself, so a row's first messages name the path below /repair.
    EXPECT_EQ(progress.messages.mid(0, 8),
              QStringList({QString::fromStdString(install()), vexRepair, "", vex, vex, vex, vex, ""}));
    EXPECT_EQ(progress.messages.last(), "");
    for (const auto& [path, status] : rowStatuses())
        EXPECT_EQ(status, S::Ok) << path;
}

// Each way an installed file can be wrong, on a critical and a plain row: the statuses of its
// path, mode, group and owner items, then what a repair and a second check give.
TEST_F(DiagStagedInstall, EachFileFaultFailsOnlyItsRowAndRepairFixesIt) {
    enum Fault {
        Missing,
        WrongMode,
        WrongOwner,
        WrongGroup,
        DanglingLink,
        LinkToCheckedFile,
        LinkToUncheckedFile,
        FolderInstead
    };
    struct Case {
        const char* name;
        Fault fault;
        std::string path;
        // Group and owner stay NotVerified when no acceptable file is at the path, since there is
        // nothing to read them from; the mode item reports Failed in that case.
        std::vector<S> leaves;  // path, mode, GID, UID after the first check
        bool repairs;           // the repair pass returns true
        bool fixedByRepair;     // the next check is Ok
    };
    // One path is critical and the other is not, so the same fault can be seen to end in
    // CriticalFailed on one and in Failed on the other.
    const std::string tvlagent = install() + "/tvlagent";  // critical
    const std::string eula = install() + "/doc/EULA";      // not critical
    const Case cases[] = {
        {"missing critical",
         Missing,
         tvlagent,
         {S::CriticalFailed, S::Failed, S::NotVerified, S::NotVerified},
         true,
         true},
        {"missing plain", Missing, eula, {S::Failed, S::Failed, S::NotVerified, S::NotVerified}, true, true},
        {"0644 for 0755 on a critical row", WrongMode, tvlagent, {S::Ok, S::Failed, S::Ok, S::Ok}, true, true},
        {"owned by 1000", WrongOwner, eula, {S::Ok, S::Ok, S::Ok, S::Failed}, true, true},
        {"group 100 only", WrongGroup, eula, {S::Ok, S::Ok, S::Failed, S::Ok}, true, true},
        // The copy replaces the link itself: nothing is created where it points.
        {"dangling link",
         DanglingLink,
         tvlagent,
         {S::CriticalFailed, S::Failed, S::NotVerified, S::NotVerified},
         true,
         true},
        // A link counts only when it leads to another file the table checks.
        {"link to a checked file", LinkToCheckedFile, tvlagent, {S::Ok, S::Ok, S::Ok, S::Ok}, true, true},
        {"link to a good file the table does not check",
         LinkToUncheckedFile,
         tvlagent,
         {S::CriticalFailed, S::Failed, S::NotVerified, S::NotVerified},
         true,
         true},
        // chmod succeeds on the folder, but no repair turns it into a file.
        {"folder at a file path", FolderInstead, eula, {S::Ok, S::Failed, S::Ok, S::Ok}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statuses from the previous case live in the table, so each case gets a new one. The row
        // is looked up afterwards because the rebuild replaces the list it refers to.
        rebuild();
        const Row& r = row(c.path);
        const char* p = c.path.c_str();
        switch (c.fault) {
            case Missing:
                unlink(p);
                break;
            case WrongMode:
                chmod(p, 0644);
                break;
            case WrongOwner:
                // Only the owner is changed and the group stays 0, so exactly one item can fail;
                // the group case below is the mirror image.
                chown(p, 1000, 0);
                break;
            case WrongGroup:
                chown(p, 0, 100);
                break;
            case DanglingLink:
                unlink(p);
                symlink((c.path + ".gone").c_str(), p);
                break;
            case LinkToCheckedFile:
                unlink(p);
                // /tvlscan has its own row in the table, so its mode and owner are judged there;
                // this is what makes the link acceptable.
                symlink((install() + "/tvlscan").c_str(), p);
                break;
            case LinkToUncheckedFile:
                // The file itself stays correct and only moves aside, so the link is refused for
                // where it leads and not for the state of its target.
                rename(p, (c.path + ".real").c_str());
                symlink((c.path + ".real").c_str(), p);
                break;
            case FolderInstead:
                unlink(p);
                // The folder gets the permission bits of the expected file, so the mode item can
                // fail on the type bits alone: 040644 against 0100644. The path item is Ok because
                // something exists there.
                mkdir(p, 0644);
                break;
        }
        const S result = m_table->check(nullptr);
        EXPECT_EQ(leafStatuses(r), c.leaves);
        // An accepted link leaves nothing to repair, so the repair steps do not apply to this
        // case.
        if (c.fault == LinkToCheckedFile) {
            EXPECT_EQ(result, S::Ok);
            continue;
        }
        // Being a critical row is not enough, the path item has to fail as well: tvlagent with
        // mode 0644 gives Failed, while a missing tvlagent gives CriticalFailed.
        EXPECT_EQ(result, r.critical && c.leaves[0] == S::CriticalFailed ? S::CriticalFailed : S::Failed);
        expectOnlyRowFails(c.path);

        EXPECT_EQ(m_table->repair(nullptr), c.repairs);
        // Statuses come from the check alone, so a caller that wants to know whether a repair
        // worked has to check again.
        EXPECT_EQ(leafStatuses(r), c.leaves) << "repair changes no status";
        EXPECT_EQ(m_table->check(nullptr) == S::Ok, c.fixedByRepair);
        if (c.fixedByRepair) {
            struct stat info;
            // lstat does not follow links. If the repair had left a link at the path, its type
            // bits would differ from the row's mode here.
            ASSERT_EQ(lstat(p, &info), 0);
            EXPECT_EQ(info.st_mode, r.mode);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_gid, 0u);
        }
        if (c.fault == DanglingLink) {
            // A copy written through the dangling link would have created this file.
            EXPECT_FALSE(fs::exists(c.path + ".gone"));
        }
        if (c.fault == LinkToUncheckedFile) {
            // The staged text is still there, so the repair replaced the link and did not write
            // through it.
            EXPECT_EQ(readFile(c.path + ".real"), "installed " + c.path + "\n") << "the link's target is untouched";
        }
    }
}

TEST_F(DiagStagedInstall, MissingFileIsCopiedBackFromItsRepairCopy) {
    const Row& unit = row("/etc/systemd/system/tvlavd.service");
    unlink(unit.path.c_str());
    EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
    EXPECT_TRUE(m_table->repair(nullptr));
    // Installed files and their repair copies are staged with different texts, so the content
    // proves which source the file came from.
    EXPECT_EQ(readFile(unit.path), "repair copy of " + unit.path + "\n");
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

TEST_F(DiagStagedInstall, WithoutSystemctlTheInitScriptIsRestoredFromTheAgentLoader) {
    {
        ScopedCommands path({});
        // Replaces the fixture's table with one built where no command is found. Rows and staged
        // files have to follow it, because the init script has no row in the earlier table.
        m_table = std::make_unique<CDiagFiles>();
    }
    m_rows = rowsOf(*m_table);
    stageInstall(m_rows);
    const Row& script = row("/etc/init.d/tvlavd");
    EXPECT_EQ(script.repairPath, install() + "/repair/load_tvlagent.sh");
    unlink(script.path.c_str());
    EXPECT_EQ(m_table->check(nullptr), S::CriticalFailed);
    EXPECT_TRUE(m_table->repair(nullptr));
    EXPECT_EQ(readFile(script.path), readFile(script.repairPath));
    struct stat info;
    ASSERT_EQ(stat(script.path.c_str(), &info), 0);
    // The loader is restored under another name and has to end up executable, as the row's mode
    // demands.
    EXPECT_EQ(info.st_mode, S_IFREG | 0755u);
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

TEST_F(DiagStagedInstall, VersionLinkIsRestoredAsALink) {
    // The repair copies of a library's version names are links; cp -P keeps them links.
    const Row& so1 = row(install() + "/libScanTap.so.1");
    unlink(so1.repairPath.c_str());
    // The target is relative, so after the copy it resolves beside the restored link in the
    // install folder and reaches a file the table checks.
    ASSERT_EQ(symlink("libScanTap.so.1.0.0", so1.repairPath.c_str()), 0);
    unlink(so1.path.c_str());
    EXPECT_EQ(m_table->check(nullptr), S::Failed);  // this version name is not critical
    EXPECT_TRUE(m_table->repair(nullptr));
    char target[64] = {};
    // readlink adds no terminator. The zeroed buffer and the size reduced by one keep the result a
    // valid string.
    ASSERT_GT(readlink(so1.path.c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "libScanTap.so.1.0.0");
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

TEST_F(DiagStagedInstall, MissingRepairCopyFailsItsRowAndCannotBeRepaired) {
    const Row& eula = row(install() + "/doc/EULA");
    // The installed file is untouched and the row still fails: without its copy a later loss of
    // the file could not be repaired. There is no second source for the copy, so the repair
    // returns false and creates nothing.
    unlink(eula.repairPath.c_str());
    EXPECT_EQ(m_table->check(nullptr), S::Failed);
    EXPECT_TRUE(fs::exists(eula.path));
    EXPECT_FALSE(m_table->repair(nullptr));
    EXPECT_FALSE(fs::exists(eula.repairPath));
    EXPECT_EQ(m_table->check(nullptr), S::Failed);
}

TEST_F(DiagStagedInstall, FolderFaultsAreRepairedInPlace) {
    struct Case {
        const char* name;
        std::string folder;
        void (*fault)(const char*);
    };
    const Case cases[] = {
        {"owned by 1000", install() + "/doc", [](const char* p) { chown(p, 1000, 1000); }},
        {"mode 0700", install() + "/menu", [](const char* p) { chmod(p, 0700); }},
        {"/repair in group 100", install() + "/repair", [](const char* p) { chown(p, 0, 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same table is used for each round, as a check records the statuses anew; just the
        // files are put back to a correct state.
        stageInstall(m_rows);
        c.fault(c.folder.c_str());
        EXPECT_EQ(m_table->check(nullptr), S::Failed);
        // The fault stays with the folder's own row and does not spread to the rows of the files
        // inside it.
        expectOnlyRowFails(c.folder);
        EXPECT_TRUE(m_table->repair(nullptr));
        EXPECT_EQ(m_table->check(nullptr), S::Ok);
    }
}

TEST_F(DiagStagedInstall, MissingFolderIsCreatedWithItsFilesWhateverTheUmask) {
    const std::string doc = install() + "/doc";
    // Takes the EULA file along with the folder. The folder's row comes before the file's, so one
    // repair pass can create the folder and then copy the file into it.
    fs::remove_all(doc);
    EXPECT_EQ(m_table->check(nullptr), S::Failed);
    // With this umask a plain mkdir would end at 0700, so the expected 0755 has to be set
    // explicitly. The old mask is restored at once, because it applies to the whole process.
    const mode_t old = umask(077);
    EXPECT_TRUE(m_table->repair(nullptr));
    umask(old);
    struct stat info;
    ASSERT_EQ(stat(doc.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0755u);
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

TEST_F(DiagStagedInstall, TemporaryFoldersPassWhenAbsentOrNotFoldersAndAreNeverCreated) {
    const std::string tmp = install() + "/tmp/";
    const std::string quarantine = AVSettings::s_QuarantineFolder;
    // Both folders are absent at this point, and the repair has nothing to do for them.
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
    EXPECT_TRUE(m_table->repair(nullptr));
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(quarantine));

    // A regular file at a temporary folder's path counts as no folder there and passes, so of the
    // two paths only /tmp/ fails below.
    writeFile(quarantine, "not a folder");
    mkdir(tmp.c_str(), 0777);
    // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022, so the mode is set
    // once more to get the faulty 0777 for certain.
    chmod(tmp.c_str(), 0777);
    EXPECT_EQ(m_table->check(nullptr), S::Failed);
    expectOnlyRowFails(tmp);
    EXPECT_TRUE(m_table->repair(nullptr));
    struct stat info;
    ASSERT_EQ(stat(tmp.c_str(), &info), 0);
    // The repair sets 0775 here, not the 0755 of the other folders, so the group keeps its write
    // permission and others lose theirs.
    EXPECT_EQ(info.st_mode, S_IFDIR | 0775u);
    EXPECT_EQ(m_table->check(nullptr), S::Ok);
}

TEST_F(DiagStagedInstall, CriticalityOfTheNamedRowsWhenTheirFileIsMissing) {
    const std::pair<std::string, S> cases[] = {
        {install() + "/libScanTap.so.1", S::Failed},
        {install() + "/libScanTap.so", S::CriticalFailed},
        {install() + "/libScanTap.so.1.0", S::CriticalFailed},
        {install() + "/libScanTap.so.1.0.0", S::CriticalFailed},
        {install() + "/tvlagent", S::CriticalFailed},
        {install() + "/etc/TARVEL.xml", S::CriticalFailed},
        {install() + "/vexdiagnostic", S::Failed},
        {install() + "/vexlogviewer", S::Failed},
        {install() + "/tvltcpd", S::Failed},
        {"/etc/udev/rules.d/70-tarvel.rules", S::Failed},
    };
    // One file is missing per round, so the table's overall result is that of the single row. Of
    // the library's names just libScanTap.so.1 is not critical.
    for (const auto& [path, expected] : cases) {
        stageInstall(m_rows);
        unlink(path.c_str());
        EXPECT_EQ(m_table->check(nullptr), expected) << path;
    }
}

}  // namespace
