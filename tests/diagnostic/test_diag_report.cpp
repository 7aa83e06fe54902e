// The diagnostics report: its exact text for a small tree with every status (against a golden
// text), escaping, the product version and OS attributes, the whole tree's report on a staged
// installation parsed back, and writing it where it cannot go whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/utsname.h>

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

#include "agent_support.h"
#include "diag_test_support.h"
#include "diagnostic/diag_root.h"
#include "diagnostic/report.h"
#include "fake_item.h"

namespace {

using namespace diagtest;
using S = CDiagItem::EVerificationStatus;

// A container with the report's tag name but no rows of its own, so a test can fill it with just
// the items it needs.
class Group : public CDiagContainer {
public:
    QString xmlGetTagName() const override { return QStringLiteral("Files"); }
};

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// or the loop would never end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The host name, uname's remaining standard field, is left out; the other four are joined by
// single spaces in this order.
std::string unameText() {
    struct utsname u;
    uname(&u);
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

// Nothing exists in the fresh folder, so each status follows from absence: the repair copy and the
// file fail, while the temporary folder is Ok.
TEST(DiagReportText, SmallTreeWithEveryStatusMatchesTheGoldenText) {
    TempDir dir;
    Journal journal;
    Group files;
    files.addChildItem(new CDiagRepairFile(QString::fromStdString(dir.file("repair/a"))));
    files.addChildItem(new CDiagFile(QString::fromStdString(dir.file("a")),
                                     QString::fromStdString(dir.file("repair/a")), 0100755, true));
    files.addChildItem(new CDiagTmpFolder(QString::fromStdString(dir.file("absent"))));
    // The pointer is kept only to make this item's preparation fail, which leaves it NotVerified.
    // Its text holds the characters that need escaping in an attribute.
    auto* odd = new FakeItem("a<b&c\"d>e\nf\tg", &journal);
    odd->m_prepareResult = false;
    files.addChildItem(odd);
    EXPECT_EQ(files.check(nullptr), S::CriticalFailed);

    // @T@ stands for the temporary folder's path. The check returns CriticalFailed, yet the report
    // knows only Failed. The mode is written in decimal with its file type bits: 0100755 is 32768
    // + 493 = 33261. Line break and tab must be character references, because an XML parser turns
    // literal ones in an attribute into spaces.
    const std::string golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ROOT>\n"
        " <Files Status=\"Failed\">\n"
        "  <File Status=\"Failed\">\n"
        "   <Path Status=\"Failed\" Value=\"@T@/repair/a\"/>\n"
        "  </File>\n"
        "  <File Status=\"Failed\">\n"
        "   <Path Status=\"Failed\" Value=\"@T@/a\"/>\n"
        "   <Mode Status=\"Failed\" Value=\"33261\"/>\n"
        "   <GID Status=\"NotVerified\" Value=\"0\"/>\n"
        "   <UID Status=\"NotVerified\" Value=\"0\"/>\n"
        "  </File>\n"
        "  <Folder Status=\"Ok\" Value=\"@T@/absent\"/>\n"
        "  <Item Status=\"NotVerified\" Value=\"a&lt;b&amp;c&quot;d&gt;e&#xa;f&#x9;g\"/>\n"
        " </Files>\n"
        "</ROOT>\n";
    const QByteArray text = diag::serializeReport(diag::buildReport(files));
    EXPECT_EQ(text.toStdString(), replaceAll(golden, "@T@", dir.path()));

    // A reader gets every value back as it was.
    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(text));
    const QDomElement item = parsed.documentElement().firstChildElement("Files").lastChildElement("Item");
    EXPECT_EQ(item.attribute("Value"), "a<b&c\"d>e\nf\tg");
}

// The two bytes c3 a9 must appear in the output as they are, not as a character reference.
TEST(DiagReportText, NonAsciiPathsAreWrittenAsUtf8) {
    Journal journal;
    Group files;
    files.addChildItem(new FakeItem(QString::fromUtf8("/opt/caf\xc3\xa9"), &journal));
    const QByteArray text = diag::serializeReport(diag::buildReport(files));
    EXPECT_NE(text.indexOf("Value=\"/opt/caf\xc3\xa9\""), -1) << text.toStdString();
}

TEST(DiagReportVersion, ReadsAtMost128BytesUpToTheFirstNulAsLatin1) {
    TempDir dir;
    // The version file is looked up by its bare name in the working folder, so the test moves
    // there first.
    ScopedWorkingFolder cwd(dir.path());
    struct Case {
        const char* name;
        std::string content;
        QString expected;
    };
    // The line break is part of the expected version, so nothing is trimmed. The NUL case gives
    // its length, 8, because a string built from the literal alone would stop at "5.0". The byte
    // e9 is not valid UTF-8 by itself; read as Latin-1 it is one letter, whose UTF-8 form is c3
    // a9.
    const Case cases[] = {
        {"plain with line break", "5.0.1.23\n", "5.0.1.23\n"},
        {"longer than 128 bytes", std::string(200, '7'), QString(128, '7')},
        {"NUL inside", std::string("5.0\0junk", 8), "5.0"},
        {"Latin-1 byte", "v\xe9", QString::fromUtf8("v\xc3\xa9")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("qvsver.dat"), c.content);
        EXPECT_EQ(diag::readProductVersion(), c.expected) << c.name;
    }
    // A missing file and a folder of that name fail at different steps, opening and reading, and
    // both must give an empty version.
    unlink(dir.file("qvsver.dat").c_str());
    EXPECT_EQ(diag::readProductVersion(), "");
    mkdir(dir.file("qvsver.dat").c_str(), 0755);  // opens, but cannot be read
    EXPECT_EQ(diag::readProductVersion(), "");
}

TEST(DiagReportVersion, OperatingSystemIsTheFourUnameFields) {
    // The text is cut to 299 characters; a shorter one is compared whole.
    EXPECT_EQ(diag::operatingSystemText().toStdString(), unameText().substr(0, 299));
}

// The report of the program's whole tree on a staged installation at the real install path.
class DiagFacadeReport : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        // The tree comes first because its own rows say which files and folders have to be staged.
        m_diagnostics = std::make_unique<CDiagnostics>();
        const auto* files = dynamic_cast<const CDiagFiles*>(m_diagnostics->root().childItems()[0].get());
        ASSERT_NE(files, nullptr);
        m_rows = rowsOf(*files);
        stageInstall(m_rows);
        stageSettings();
        placeAgentBinary();
        m_agent = std::make_unique<RunningAgent>();
        writeFile(install() + "/qvsver.dat", "5.0.1.23\n");
        // Entering the install folder lets the report find qvsver.dat, which is read relative to
        // the working folder.
        m_cwd = std::make_unique<ScopedWorkingFolder>(install());
    }
    // This also runs after a skipped or failed SetUp, when the pointers may still be null;
    // resetting them is harmless then. The install path is cleared only if the isolation holds, so
    // that a real installation is not touched. The working folder is left before its content is
    // removed.
    void TearDown() override {
        m_agent.reset();
        m_cwd.reset();
        if (isolateSystemFolders())
            clearInstall();
    }

    // Fatal assertions need a function returning void, so failures here are only recorded. A
    // report that cannot be parsed leads to failed lookups in the caller.
    QDomDocument report(const std::string& path) {
        EXPECT_TRUE(m_diagnostics->createReport(QString::fromStdString(path)));
        QDomDocument document;
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        EXPECT_TRUE(document.setContent(&file));
        return document;
    }
    // The status of the installed file's element of the row at `path`.
    static QString fileStatus(const QDomDocument& document, const std::string& path) {
        const QDomElement files = document.documentElement().firstChildElement().firstChildElement("Files");
        for (QDomElement e = files.firstChildElement("File"); !e.isNull(); e = e.nextSiblingElement("File")) {
            const QDomElement p = e.firstChildElement("Path");
            // A repair copy's File element holds just a Path. Requiring a Mode after the Path
            // makes sure that the installed file's element is meant.
            if (p.attribute("Value").toStdString() == path && !p.nextSiblingElement("Mode").isNull()) {
                return e.attribute("Status");
            }
        }
        return "absent";
    }

    std::unique_ptr<CDiagnostics> m_diagnostics;
    std::unique_ptr<RunningAgent> m_agent;
    std::vector<Row> m_rows;
    std::unique_ptr<ScopedWorkingFolder> m_cwd;
    TempDir m_out;
};

TEST_F(DiagFacadeReport, ReportMirrorsTheTreeWithVersionAndOs) {
    m_diagnostics->scan(nullptr);
    ASSERT_TRUE(m_diagnostics->getCheckSucceeded());
    EXPECT_FALSE(m_diagnostics->isCritical());
    const QDomDocument document = report(m_out.file("report.xml"));

    const std::string text = readFile(m_out.file("report.xml"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ROOT>\n <HrnDiagReport ", 0), 0u);

    const QDomElement top = document.documentElement();
    EXPECT_EQ(top.tagName(), "ROOT");
    EXPECT_TRUE(top.attributes().isEmpty());
    const QDomElement root = top.firstChildElement();
    EXPECT_EQ(root.tagName(), "HrnDiagReport");
    EXPECT_EQ(root.attribute("Status"), "Ok");
    // The line break comes back because it was written as a character reference.
    EXPECT_EQ(root.attribute("Version"), "5.0.1.23\n");
    EXPECT_EQ(root.attribute("OS").toStdString(), unameText().substr(0, 299));

    QStringList sections;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        sections << e.tagName();
    EXPECT_EQ(sections, QStringList({"Files", "Settings", "Components"}));

    // Row by row: a folder element, or the repair copy's File(Path) and the file's
    // File(Path, Mode, GID, UID).
    QDomElement e = root.firstChildElement("Files").firstChildElement();
    // The elements must follow the order of the rows. The cursor moves one element for a folder
    // and two for a file; its being null at the end proves that the report has no further
    // elements.
    for (const Row& row : m_rows) {
        SCOPED_TRACE(row.path);
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e.attribute("Status"), "Ok");
        if (row.kind != Row::File) {
            EXPECT_EQ(e.tagName(), "Folder");
            EXPECT_EQ(e.attribute("Value").toStdString(), row.path);
            e = e.nextSiblingElement();
            continue;
        }
        EXPECT_EQ(e.tagName(), "File");
        // The first of the two elements is the repair copy's, with the Path as its only child.
        EXPECT_EQ(e.firstChildElement().attribute("Value").toStdString(), row.repairPath);
        EXPECT_EQ(e.childNodes().size(), 1);
        e = e.nextSiblingElement();
        QStringList leaves;
        for (QDomElement l = e.firstChildElement(); !l.isNull(); l = l.nextSiblingElement())
            leaves << l.tagName();
        EXPECT_EQ(leaves, QStringList({"Path", "Mode", "GID", "UID"}));
        EXPECT_EQ(e.firstChildElement("Path").attribute("Value").toStdString(), row.path);
        // The row's mode includes the file type bits and is written in decimal, so 0100644 would
        // read 33188.
        EXPECT_EQ(e.firstChildElement("Mode").attribute("Value"), QString::number(row.mode));
        EXPECT_EQ(e.firstChildElement("GID").attribute("Value"), "0");
        e = e.nextSiblingElement();
    }
    EXPECT_TRUE(e.isNull());
}

// Creating a report does not check anything: it writes the statuses that the tree holds at that
// moment. So the first report, made before a scan, has NotVerified, and a repaired file stays
// Failed until the next scan.
TEST_F(DiagFacadeReport, ReportShowsTheStatusesOfTheLatestCheck) {
    const std::string vex = install() + "/vex";
    EXPECT_EQ(fileStatus(report(m_out.file("before.xml")), vex), "NotVerified");

    chmod(vex.c_str(), 0600);
    m_diagnostics->scan(nullptr);
    EXPECT_FALSE(m_diagnostics->getCheckSucceeded());
    const QDomDocument failed = report(m_out.file("failed.xml"));
    EXPECT_EQ(fileStatus(failed, vex), "Failed");
    EXPECT_EQ(failed.documentElement().firstChildElement().attribute("Status"), "Failed");

    EXPECT_TRUE(m_diagnostics->fixErrors(nullptr));
    EXPECT_EQ(fileStatus(report(m_out.file("repaired.xml")), vex), "Failed");  // repair records nothing
    m_diagnostics->scan(nullptr);
    EXPECT_TRUE(m_diagnostics->getCheckSucceeded());
    EXPECT_EQ(fileStatus(report(m_out.file("rechecked.xml")), vex), "Ok");
}

TEST_F(DiagFacadeReport, ExistingReportIsReplacedWhole) {
    const std::string path = m_out.file("report.xml");
    // The old content is 1 MiB of x, so writing over its beginning without cutting the rest would
    // show in the comparison.
    writeFile(path, std::string(1 << 20, 'x'));
    ASSERT_TRUE(m_diagnostics->createReport(QString::fromStdString(path)));
    // No scan runs between the two, so the tree serialized again must give the same bytes as the
    // file.
    EXPECT_EQ(readFile(path), diag::serializeReport(diag::buildReport(m_diagnostics->root())).toStdString());
}

TEST_F(DiagFacadeReport, UnwritablePlacesReturnFalseAndLeaveNothing) {
    EXPECT_FALSE(m_diagnostics->createReport(QString::fromStdString(m_out.file("missing/report.xml"))));
    // The save must not create the missing parent folder either.
    EXPECT_FALSE(fs::exists(m_out.file("missing")));

    const std::string ro = m_out.file("ro");
    fs::create_directory(ro);
    // Root passes ordinary permission checks, so taking away write permission would not stop the
    // save; a read-only mount does.
    ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
    EXPECT_FALSE(m_diagnostics->createReport(QString::fromStdString(ro + "/report.xml")));
    EXPECT_TRUE(fs::is_empty(ro));
    umount(ro.c_str());
}

TEST_F(DiagFacadeReport, FullDiskReturnsFalseAndKeepsTheOldReport) {
    const std::string small = m_out.file("small");
    fs::create_directory(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0);
    const std::string path = small + "/report.xml";
    writeFile(path, "old report\n");
    // Fill what is left.
    {
        std::ofstream filler(small + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Up to 64 blocks of 4096 bytes make 256 KiB, four times the size of the mount, so the
        // loop ends by a failed write with the disk full. The old report is written before this,
        // while there is still room.
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    m_diagnostics->scan(nullptr);
    EXPECT_FALSE(m_diagnostics->createReport(QString::fromStdString(path)));
    // The old text must survive whole, so the save may not truncate the existing file before the
    // new content is known to fit.
    EXPECT_EQ(readFile(path), "old report\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(small))
        names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "report.xml"})) << "no temporary file stays";
    umount(small.c_str());
}

// A folder every user can write, where user 1001 has put a link at the chosen name: to root's
// file elsewhere, or to a name that does not exist yet. The save fails and writes nothing.
TEST_F(DiagFacadeReport, ReportIsNeverSavedThroughALinkAUserPlanted) {
    TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
    const std::string secret = m_out.file("secret");
    writeFile(secret, "root only\n");
    chmod(secret.c_str(), 0600);
    const std::string path = shared.file("report.xml");
    for (const std::string& target : {secret, m_out.file("created-by-root")}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(asUser(1001, [&] {
            // In the second round this removes the link of the first; in the first round there is
            // nothing to remove and the failure does not matter.
            unlink(path.c_str());
            return symlink(target.c_str(), path.c_str()) == 0;
        }));
        EXPECT_FALSE(m_diagnostics->createReport(QString::fromStdString(path)));
        // The link itself must stay as the user made it, so the failed save neither followed nor
        // replaced it.
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), target);
    }
    EXPECT_EQ(readFile(secret), "root only\n");
    struct stat info;
    ASSERT_EQ(stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFREG | 0600u);
    EXPECT_FALSE(fs::exists(m_out.file("created-by-root")));
    // The link is the one entry allowed in the shared folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator()), 1)
        << "no temporary file stays";
}

TEST_F(DiagFacadeReport, ReportOverAFileAUserLeftTakesOnlyItsPermissionBits) {
    TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
    const std::string path = shared.file("report.xml");
    ASSERT_TRUE(asUser(1001, [&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // fchmod is not subject to the umask, so the file really gets set-user-id, set-group-id
        // and 0777 together.
        return fd >= 0 && fchmod(fd, 06777) == 0 && close(fd) == 0;
    }));
    ASSERT_TRUE(m_diagnostics->createReport(QString::fromStdString(path)));
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    // Of 06777 only 06777 & 0777 = 0777 is taken over. The owner is root, not user 1001, so the
    // user's ownership does not carry over to the report.
    EXPECT_EQ(info.st_mode, S_IFREG | 0777u) << "no set-id bit reaches root's report";
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_NE(readFile(path).find("<HrnDiagReport "), std::string::npos);
}

}  // namespace
