// File and folder items on paths of their own: a missing folder is made with its missing parents
// and 0755 whatever the umask; a temporary folder is never made; owner items keep the ids of their
// last successful preparation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDomDocument>
#include <QDomElement>

#include "diagnostic/file_items.h"
#include "support/temp_dir.h"

namespace {

// The mode is compared whole, file type bits included, and the last check shows that the repaired
// folder satisfies the item itself.
TEST(DiagFolderItems, MissingFolderIsMadeWithItsParentsAndExactMode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "sets owner 0:0";
    TempDir dir;
    const std::string nested = dir.file("a/b/c");
    CDiagFolder folder(QString::fromStdString(nested));
    EXPECT_EQ(folder.doSelfCheck(), CDiagItem::Failed);
    // Under this umask a plain mkdir with 0755 would give 0755 & ~077 = 0700, so the test passes
    // only if the repair sets the mode regardless. The umask belongs to the whole process, hence
    // the restore right after the repair.
    const mode_t old = umask(077);
    EXPECT_TRUE(folder.doSelfRepair());
    umask(old);
    struct stat info;
    ASSERT_EQ(stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0755u);
    EXPECT_EQ(folder.doSelfCheck(), CDiagItem::Ok);
}

TEST(DiagFolderItems, RegularFileAtAFolderPathStaysFailedAndIsKept) {
    TempDir dir;
    const std::string path = dir.write("folder", "kept");
    CDiagFolder folder(QString::fromStdString(path));
    EXPECT_EQ(folder.doSelfCheck(), CDiagItem::Failed);
    // The result of the repair is left open here; what counts is that the file survives and the
    // next check still fails.
    folder.doSelfRepair();
    EXPECT_EQ(folder.doSelfCheck(), CDiagItem::Failed);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// For a temporary folder absence is a good state: the check gives Ok, and the repair succeeds
// without doing anything.
TEST(DiagFolderItems, TemporaryFolderRepairNeverCreates) {
    TempDir dir;
    CDiagTmpFolder folder(QString::fromStdString(dir.file("tmp/")));
    EXPECT_EQ(folder.doSelfCheck(), CDiagItem::Ok);
    EXPECT_TRUE(folder.doSelfRepair());
    EXPECT_FALSE(dir.has("tmp"));
}

TEST(DiagOwnerItems, FailedPreparationKeepsTheIdsAndStatusOfTheLastOne) {
    if (geteuid() != 0)
        GTEST_SKIP() << "sets owners";
    TempDir dir;
    const std::string path = dir.write("file");
    // Uid 1000 makes the first check fail on a real mismatch, after the id was read. The second
    // check fails for another reason: the file is gone and no id can be read.
    ASSERT_EQ(chown(path.c_str(), 1000, 0), 0);
    CDiagFileUID owner(QString::fromStdString(path));
    EXPECT_EQ(owner.check(nullptr), CDiagItem::Failed);
    unlink(path.c_str());
    EXPECT_EQ(owner.check(nullptr), CDiagItem::Failed);  // through the failed preparation

    // The XML attributes make the remembered state visible: the value is still 1000 from the first
    // check, not a reset id. The repair then fails because the path no longer exists.
    QDomDocument document;
    QDomElement element = document.createElement("UID");
    owner.xmlWriteSelf(element);
    EXPECT_EQ(element.attribute("Value"), "1000");
    EXPECT_EQ(element.attribute("Status"), "Failed");
    EXPECT_FALSE(owner.doSelfRepair());
}

}  // namespace
