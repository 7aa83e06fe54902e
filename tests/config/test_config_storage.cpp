// The storage layer: element paths, the saved text format, a missing file, the whole-file lock
// seen from another process, and saves that keep the file's inode and fail without damage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "config/xml_document.h"
#include "config_test_support.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;
using VEXConfig::XmlDocument;

const char* const kTree =
    "<TARVEL><Selvaris><Options><LanguageID>7</LanguageID></Options></Selvaris>"
    "<Dup><X /></Dup><Dup><Y><Z /></Y></Dup></TARVEL>";

TEST(ConfigStorage, PathResolution) {
    DomDocument doc;
    cfgtest::parseInto(doc, kTree);
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node selvaris = root.child("Selvaris");
    const pugi::xml_node options = selvaris.child("Options");
    const pugi::xml_node z = root.child("Dup").next_sibling("Dup").child("Y").child("Z");
    ASSERT_TRUE(z);
    const DomNode deep = options.child("LanguageID");

    struct Case {
        DomNode from;
        const char* path;
        pugi::xml_node expected;  // null: the path does not resolve
    };
    const Case cases[] = {
        {doc.asDomNode(), "TARVEL\\Selvaris", selvaris},
        {doc.asDomNode(), "TARVEL\\\\Selvaris", selvaris},  // a run of separators counts as one
        {doc.asDomNode(), "TARVEL\\Selvaris\\", selvaris},  // a trailing one changes nothing
        {doc.asDomNode(), "\\TARVEL\\Selvaris", selvaris},
        {deep, "\\TARVEL\\Selvaris", selvaris},  // a leading one starts at the document
        {deep, "..\\..", selvaris},
        {selvaris, ".\\Options", options},
        {doc.asDomNode(), "TARVEL\\Dup\\Y\\Z", z},                // the search backs out of the first Dup
        {doc.asDomNode(), "tarvel\\Selvaris", pugi::xml_node()},  // names are case-sensitive
        {doc.asDomNode(), "TARVEL\\Missing", pugi::xml_node()},
        {selvaris, "Options", options},
        {selvaris, "", selvaris},  // a node's empty path is the node itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from.getNode(c.path), c.expected) << c.path;
    }
    EXPECT_EQ(doc.getNode(""), root);  // a document's empty path is its root element
    EXPECT_EQ(doc.getNode("TARVEL\\Selvaris\\Options"), options);
}

TEST(ConfigStorage, SettersThroughMissingPathChangeNothing) {
    DomDocument doc;
    cfgtest::parseInto(doc, kTree);
    const std::string before = cfgtest::printDocument(doc);
    DomNode missing = doc.getNode("TARVEL\\Selvaris\\Nowhere");
    ASSERT_FALSE(missing);
    missing.setAttribute("LanguageID", std::uint32_t{9});
    missing.setVersion(2);
    EXPECT_FALSE(missing.getSubNode("Child"));
    EXPECT_EQ(cfgtest::printDocument(doc), before);
}

TEST(ConfigStorage, SavedTextFormat) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    writeFile(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- written by the installer -->\n"
              "<TARVEL><Selvaris><Blank>   </Blank><Empty></Empty>"
              "<Name>a &amp; b</Name><!-- note --><Options /></Selvaris></TARVEL>\n");
    XmlDocument doc(path);
    DomNode selvaris = doc.getNode("TARVEL\\Selvaris");
    std::string text = "kept";
    EXPECT_FALSE(selvaris.getAttribute("Blank", text));  // whitespace-only text is not kept
    EXPECT_FALSE(selvaris.getAttribute("Empty", text));
    EXPECT_EQ(text, "kept");
    selvaris.setAttribute("Version", std::uint32_t{3});
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(readFile(path),
              "<?xml version=\"1.0\"?>\n"
              "<TARVEL>\n"
              "\t<Selvaris>\n"
              "\t\t<Blank />\n"
              "\t\t<Empty />\n"
              "\t\t<Name>a &amp; b</Name>\n"
              "\t\t<Options />\n"
              "\t\t<Version>3</Version>\n"
              "\t</Selvaris>\n"
              "</TARVEL>\n");
}

TEST(ConfigStorage, MissingFileIsCreatedEmptyAndReported) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    LogCapture log;
    const mode_t previous = umask(022);
    XmlDocument doc(path);
    umask(previous);

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_FALSE(doc.getNode(""));
    EXPECT_TRUE(log.contains(logger::LEVEL_DEBUG, "Loading XML document from '" + path + "'"));
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to read config XML from: " + path));
}

TEST(ConfigStorage, MalformedFileKeepsThePartBeforeTheError) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    writeFile(path, "<TARVEL><Selvaris><Version>3</Version><Broken></TARVEL>");
    LogCapture log;
    XmlDocument doc(path);
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to read config XML from: " + path));
    std::uint32_t version = 0;
    EXPECT_TRUE(doc.getNode("TARVEL\\Selvaris").getAttribute("Version", version));
    EXPECT_EQ(version, 3u);
    EXPECT_FALSE(doc.reload());
    EXPECT_TRUE(log.contains(logger::LEVEL_DEBUG, "Reloading XML document at '" + path + "'"));
}

TEST(ConfigStorage, FileLockTypesSeenFromAnotherProcess) {
    TempDir dir;
    const std::string path = dir.file("locked.xml");
    FileLock lock(path.c_str());
    ASSERT_NE(lock.descriptor(), -1);
    EXPECT_NE(fcntl(lock.descriptor(), F_GETFD) & FD_CLOEXEC, 0);  // not inherited by helpers

    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK);
    lock.LockRead();
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_RDLCK);
    lock.LockWrite();  // converts the process's lock
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);
    lock.Unlock();
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK);
}

// fcntl locks belong to the process: a writer thread's LockWrite used to convert the lock a
// reader thread held, and the reader's Unlock then dropped it while the writer went on writing,
// so another process could read a half-written file.
TEST(ConfigStorage, OneThreadsUnlockNoLongerDropsAnotherThreadsLock) {
    TempDir dir;
    const std::string path = dir.file("locked.xml");
    FileLock lock(path.c_str());
    ASSERT_NE(lock.descriptor(), -1);
    lock.LockRead();  // a reader in the middle of its read

    std::atomic<bool> writing{false};
    std::promise<void> finish;
    std::thread writer([&lock, &writing, done = finish.get_future()] {
        lock.LockRead();
        lock.LockWrite();
        writing.store(true);
        done.wait();
        lock.Unlock();
    });
    // The writer waits for its turn instead of taking the process's lock from under the reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writing.load());
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_RDLCK);

    lock.Unlock();
    EXPECT_TRUE(eventually([&writing] { return writing.load(); }));
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);
    finish.set_value();
    writer.join();
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK);
}

TEST(ConfigStorage, FileLockWithoutPathDoesNothing) {
    FileLock lock("");
    EXPECT_EQ(lock.descriptor(), -1);
    lock.LockRead();
    lock.LockWrite();
    lock.Unlock();
    FileLock none(nullptr);
    EXPECT_EQ(none.descriptor(), -1);
}

// The document reads and writes through the lock's descriptor: closing any other descriptor of
// the file would silently drop every lock the process holds on it.
TEST(ConfigStorage, ReloadAndSaveKeepTheProcessLock) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    writeFile(path, "<TARVEL><Selvaris /></TARVEL>");
    XmlDocument doc(path);
    doc.XMLFileLock().LockWrite();
    ASSERT_TRUE(doc.reload());
    doc.getNode("TARVEL\\Selvaris").setAttribute("Version", std::uint32_t{3});
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK);
    doc.XMLFileLock().Unlock();
}

TEST(ConfigStorage, SaveRewritesTheSameInodeAndTruncates) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    writeFile(path, "<TARVEL><Selvaris><Long>" + std::string(4000, 'x') + "</Long></Selvaris></TARVEL>");
    chmod(path.c_str(), 0644);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    XmlDocument doc(path);
    DomNode selvaris = doc.getNode("TARVEL\\Selvaris");
    selvaris.removeChildren();
    selvaris.setAttribute("Version", std::uint32_t{3});
    ASSERT_TRUE(doc.save());

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readFile(path),
              "<?xml version=\"1.0\"?>\n<TARVEL>\n\t<Selvaris>\n\t\t<Version>3</Version>\n\t</Selvaris>\n</TARVEL>\n");
}

TEST(ConfigStorage, FailedSaveLeavesFileAndTreeAsTheyWere) {
    TempDir dir;
    const std::string path = dir.file("TARVEL.xml");
    const std::string original = "<?xml version=\"1.0\"?>\n<TARVEL>\n\t<Selvaris />\n</TARVEL>\n";
    writeFile(path, original);
    XmlDocument doc(path);
    doc.getNode("TARVEL\\Selvaris").setAttribute("Padding", std::string(64 * 1024, 'p'));
    const std::string tree = cfgtest::printNode(doc.getNode(""));

    // A file size limit below the new length: the write must fail before touching the file.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    const bool saved_ok = doc.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(cfgtest::printNode(doc.getNode("")), tree);
    EXPECT_TRUE(doc.save());  // the same tree is written once the limit is gone
    EXPECT_EQ(readFile(path), "<?xml version=\"1.0\"?>\n" + tree);
}

TEST(ConfigStorage, SaveFailsWhenTheFileCannotBeOpened) {
    TempDir dir;
    writeFile(dir.file("plain"), "not a folder");
    const std::string path = dir.file("plain") + "/TARVEL.xml";  // ENOTDIR
    LogCapture log;
    XmlDocument doc(path);
    EXPECT_EQ(doc.XMLFileLock().descriptor(), -1);
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to read config XML from: " + path));
    EXPECT_FALSE(doc.save());
    EXPECT_TRUE(log.contains(logger::LEVEL_DEBUG, "Saving XML document to '" + path + "'"));
}

// A restore renames another file over the path, or the file is removed: the save used to go to
// the old, unlinked file and report success while the path did not hold the change.
TEST(ConfigStorage, SaveGoesToTheFileNowAtThePathWithTheLockCarriedOver) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"replaced by a rename",
         [](const std::string& path) {
             writeFile(path + ".restored", "<TARVEL><Restored /></TARVEL>");
             ASSERT_EQ(rename((path + ".restored").c_str(), path.c_str()), 0);
         }},
        {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("TARVEL.xml");
        writeFile(path, "<TARVEL><Selvaris /></TARVEL>");
        XmlDocument doc(path);
        ASSERT_TRUE(doc.XMLFileLock().LockWrite());
        c.change(path);
        doc.getNode("TARVEL\\Selvaris").setAttribute("Version", std::uint32_t{3});
        ASSERT_TRUE(doc.save()) << c.what;
        EXPECT_EQ(
            readFile(path),
            "<?xml version=\"1.0\"?>\n<TARVEL>\n\t<Selvaris>\n\t\t<Version>3</Version>\n\t</Selvaris>\n</TARVEL>\n")
            << c.what;
        EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_WRLCK) << c.what;
        doc.XMLFileLock().Unlock();
        EXPECT_EQ(cfgtest::lockSeenByAnotherProcess(path), F_UNLCK) << c.what;
        EXPECT_TRUE(doc.reload()) << c.what;  // reads the file at the path too
    }
}

// The programs run as root: a link at the settings path must not make them create or rewrite
// the file it points to.
TEST(ConfigStorage, SymbolicLinkAtThePathIsNeverFollowed) {
    for (const bool linkedAtStart : {true, false}) {
        TempDir dir;
        const std::string path = dir.file("TARVEL.xml");
        const std::string target = dir.write("elsewhere", "<TARVEL><Elsewhere /></TARVEL>");
        const std::string missing = dir.file("missing");
        if (linkedAtStart) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        } else {
            writeFile(path, "<TARVEL><Selvaris /></TARVEL>");
        }
        LogCapture log;
        XmlDocument doc(path);
        EXPECT_EQ(doc.parsed(), !linkedAtStart);
        if (!linkedAtStart) {
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        EXPECT_FALSE(doc.save()) << linkedAtStart;
        EXPECT_FALSE(doc.reload()) << linkedAtStart;
        EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "[FileLock] Refusing to open the symbolic link " + path))
            << linkedAtStart;
        EXPECT_EQ(readFile(target), "<TARVEL><Elsewhere /></TARVEL>") << linkedAtStart;

        ASSERT_EQ(unlink(path.c_str()), 0);  // a dangling link: nothing is created behind it
        ASSERT_EQ(symlink(missing.c_str(), path.c_str()), 0);
        XmlDocument dangling(path);
        EXPECT_FALSE(dangling.save());
        EXPECT_FALSE(std::filesystem::exists(missing)) << linkedAtStart;
    }
}

}  // namespace
