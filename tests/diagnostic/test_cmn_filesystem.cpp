// The filesystem layer on real files: copies of every size class, copies and moves across
// tmpfs mounts, a full destination, cancelling a copy from another thread, and the
// process-wide instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "diag_test_support.h"
#include "diagnostic/cmn_filesystem.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using cmn::filesystem::FileAttributes;
using cmn::filesystem::GetFilesystem;
using cmn::filesystem::IFilesystem;
namespace fs = std::filesystem;

// Runs the filesystem layer on real files, links, a FIFO and tmpfs mounts, and checks both the
// returned result and what is left on disk. The shared object is fetched anew on each call here,
// so callers follow whatever instance is current. Tests work in a temporary folder of their own,
// and those that mount something skip without root and a private mount namespace. The last test
// swaps the shared instance and has to put the original back for the rest of the process.
const IFilesystem& files() {
    return *GetFilesystem();
}

// Seeds the generator with the size, so a given size yields the same bytes on every run and a
// failure can be repeated.
std::string randomBytes(size_t size) {
    std::mt19937 engine(static_cast<unsigned>(size));
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

// A tmpfs of `size` mounted on a new folder of `parent`, unmounted when it goes.
class SmallTmpfs {
public:
    // Declare it after its TempDir: locals are destroyed in reverse order, so the mount goes
    // before the folder holding it.
    SmallTmpfs(const TempDir& parent, const std::string& name, const std::string& size) : m_path(parent.file(name)) {
        fs::create_directory(m_path);
        // A failed mount is only recorded here. Tests must check mounted() first, or they would
        // work on the plain folder underneath.
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    // Unmounts only what was mounted here; the lazy detach works even while a file on it is still
    // open.
    ~SmallTmpfs() {
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }
    // Fills every free block with a file of its own.
    void fill() const {
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string block(4096, 'f');
        // Stops at the first write that stores nothing, which is the no-space error once the
        // blocks run out. A 64k mount holds at most 64 * 1024 / 4096 = 16 of these blocks.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    std::string m_path;
    bool m_mounted = false;
};

// GTEST_SKIP returns from the enclosing function, so this has to stand in the test body itself,
// ahead of the first mount.
#define SKIP_UNLESS_MOUNTS_ALLOWED()                                                        \
    do {                                                                                    \
        if (!scantap_host::inPrivateMountNamespace() || geteuid() != 0) {                   \
            GTEST_SKIP() << "mounts tmpfs: runs only in a private mount namespace as root"; \
        }                                                                                   \
    } while (0)

TEST(CmnFilesystem, ExistenceAndWritabilityFollowLinks) {
    TempDir dir;
    const std::string present = dir.write("present");
    // The link's target never exists, which separates calls that follow links from those that look
    // at the link itself.
    symlink(dir.file("gone").c_str(), dir.file("dangling").c_str());
    EXPECT_TRUE(files().fileExists(present));
    EXPECT_FALSE(files().fileExists(dir.file("dangling")));
    EXPECT_FALSE(files().fileExists(dir.file("missing")));
    // A path that does not exist counts as read-only, so a false result also implies that the file
    // is there.
    EXPECT_TRUE(files().readOnly(dir.file("missing")));
    EXPECT_FALSE(files().readOnly(present));

    struct stat info;
    EXPECT_TRUE(files().lstat(dir.file("dangling"), info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(files().stat(dir.file("dangling"), info));
    // Removal acts on the link, not its absent target; the second call fails because the link is
    // already gone.
    EXPECT_TRUE(files().removeFile(dir.file("dangling")));
    EXPECT_FALSE(files().removeFile(dir.file("dangling")));
}

TEST(CmnFilesystem, CopyGivesTheSameBytesForEverySize) {
    TempDir dir;
    const size_t MiB = 1024 * 1024;
    // Sizes grow, so each copy after the first replaces a shorter one. The values one past a whole
    // MiB, such as 3 * MiB + 1 = 3145729, leave a single byte over that a loop dropping a short
    // last piece would lose.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{100}, MiB, MiB + 1, 3 * MiB, 3 * MiB + 1}) {
        const std::string content = randomBytes(size);
        const std::string source = dir.write("source", content);
        bool cancel = true;  // cleared when the copy starts
        EXPECT_TRUE(files().copyFile(source, dir.file("copy"), &cancel)) << size;
        EXPECT_FALSE(cancel);
        EXPECT_EQ(readFile(dir.file("copy")), content) << size;
    }
}

TEST(CmnFilesystem, CopyOfASpecialFileThatReportsNoSizeEnds) {
    TempDir dir;
    // Files in /proc report size 0 yet have content, so the copy must read until the end of the
    // data instead of trusting the size. The null flag means the copy cannot be cancelled.
    EXPECT_TRUE(files().copyFile("/proc/self/status", dir.file("status"), nullptr));
    EXPECT_NE(readFile(dir.file("status")).find("Name:"), std::string::npos);
}

TEST(CmnFilesystem, CopyFailures) {
    TempDir dir;
    const std::string source = dir.write("source", "text");
    EXPECT_FALSE(files().copyFile(dir.file("missing"), dir.file("copy"), nullptr));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(dir.has("copy"));
    EXPECT_FALSE(files().copyFile(source, dir.file("no/such/folder/copy"), nullptr));
    // A folder opens for reading but cannot be read.
    EXPECT_FALSE(files().copyFile(dir.path(), dir.file("copy"), nullptr));
}

TEST(CmnFilesystem, CopyOntoItselfFailsAndKeepsTheFile) {
    TempDir dir;
    const std::string source = dir.write("source", "precious");
    symlink(source.c_str(), dir.file("link").c_str());
    link(source.c_str(), dir.file("hard").c_str());
    // Three names of one file: the same path, a symbolic link and a hard link. Comparing path
    // texts would miss the last two, and opening the destination with truncation would empty the
    // source before its first byte was read.
    for (const std::string& destination : {source, dir.file("link"), dir.file("hard")}) {
        EXPECT_FALSE(files().copyFile(source, destination, nullptr)) << destination;
        EXPECT_EQ(readFile(source), "precious");
    }
}

TEST(CmnFilesystem, CopyToAFullPlaceFails) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    TempDir dir;
    SmallTmpfs small(dir, "small", "64k");
    ASSERT_TRUE(small.mounted());
    // 1 MiB is sixteen times what the 64k mount can hold, so space runs out in the middle of the
    // copy.
    const std::string big = dir.write("big", randomBytes(1024 * 1024));
    EXPECT_FALSE(files().copyFile(big, small.file("big"), nullptr));
}

// A few bytes fit in the stream's buffer, so the full disk shows only when they are written out
// at the close.
TEST(CmnFilesystem, CopyReportsANoSpaceErrorThatComesOnlyAtTheClose) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    TempDir dir;
    SmallTmpfs small(dir, "small", "64k");
    ASSERT_TRUE(small.mounted());
    // Uses up the data blocks only. tmpfs counts inodes separately, so the destination can still
    // be created and just its bytes find no room.
    small.fill();
    const std::string source = dir.write("source", "a short text");
    EXPECT_FALSE(files().copyFile(source, small.file("copy"), nullptr));
}

TEST(CmnFilesystem, CancelFromAnotherThreadStopsTheCopyAndLeavesWhatArrived) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // If the copy has already closed its end, the later writes then fail with an error instead of
    // ending the test program by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    bool cancel = false;
    bool result = true;
    // Opening a FIFO for reading blocks until a writer opens it, so the copy needs a thread of its
    // own.
    std::thread copier([&] { result = files().copyFile(fifo, dir.file("copy"), &cancel); });

    const int writer = ::open(fifo.c_str(), O_WRONLY);  // waits for the copy to open its end
    ASSERT_GE(writer, 0);
    // A FIFO reports size 0, so the copy reads 64 KiB chunks.
    const std::string chunk(64 * 1024, 'c');
    ASSERT_EQ(::write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    // An empty queue shows that the copy has started and taken the whole first chunk. The flag
    // must not be set earlier, because copyFile clears it when it starts and the request would be
    // lost.
    ASSERT_TRUE(eventually([&] {
        int queued = -1;
        return ioctl(writer, FIONREAD, &queued) == 0 && queued == 0;
    }));
    // The flag is a plain bool shared with the copying thread, hence the atomic store.
    __atomic_store_n(&cancel, true, __ATOMIC_RELEASE);
    // Whether the copy is already waiting for its next chunk or not, one more full chunk makes it
    // come back to the flag before the source ends.
    (void)!::write(writer, chunk.data(), chunk.size());
    (void)!::write(writer, chunk.data(), chunk.size());
    ::close(writer);
    // The result is written by the other thread and may be read only after the join.
    copier.join();
    EXPECT_FALSE(result);
    const auto copied = fs::file_size(dir.file("copy"));
    EXPECT_GE(copied, chunk.size());
    // Three chunks were offered, 3 * 65536 = 196608 bytes. Fewer in the file proves that the copy
    // stopped early, while the lower bound proves that the first chunk was kept.
    EXPECT_LT(copied, 3 * chunk.size());
}

TEST(CmnFilesystem, MoveWithinAFileSystemRenames) {
    TempDir dir;
    const std::string source = dir.write("source", "text");
    struct stat before, after;
    ::stat(source.c_str(), &before);
    EXPECT_TRUE(files().moveFile(source, dir.file("moved"), nullptr));
    ::stat(dir.file("moved").c_str(), &after);
    // An unchanged inode number shows a rename; a copy would have been given a new inode.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(dir.has("source"));
}

TEST(CmnFilesystem, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    TempDir dir;
    // Two separate mounts, since a rename cannot cross file systems and the move has to fall back
    // to copying.
    SmallTmpfs from(dir, "from", "4m"), to(dir, "to", "4m");
    ASSERT_TRUE(from.mounted() && to.mounted());
    const std::string content = randomBytes(1024 * 1024 + 1);
    writeFile(from.file("f"), content);
    // Starts as true to show that a move, like a copy, clears a stale cancel request instead of
    // obeying it.
    bool cancel = true;
    EXPECT_TRUE(files().moveFile(from.file("f"), to.file("f"), &cancel));
    EXPECT_FALSE(cancel);
    EXPECT_EQ(readFile(to.file("f")), content);
    EXPECT_FALSE(fs::exists(from.file("f")));
}

TEST(CmnFilesystem, MoveWhoseSourceCannotBeRemovedDiscardsTheCopy) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    TempDir dir;
    SmallTmpfs from(dir, "from", "1m");
    ASSERT_TRUE(from.mounted());
    writeFile(from.file("f"), "kept");
    // Made read-only only after the file is written: the source can still be read and copied, but
    // not deleted.
    ASSERT_EQ(mount(nullptr, from.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(files().moveFile(from.file("f"), dir.file("f"), nullptr));
    // A failed move must not leave the file in both places, so the finished copy is taken away
    // again.
    EXPECT_FALSE(dir.has("f"));
    EXPECT_EQ(readFile(from.file("f")), "kept");
}

TEST(CmnFilesystem, MoveOfAMissingSourceFails) {
    TempDir dir;
    EXPECT_FALSE(files().moveFile(dir.file("missing"), dir.file("moved"), nullptr));
    EXPECT_FALSE(dir.has("moved"));
}

TEST(CmnFilesystem, CreateDirectorySetsModeAndOwnerAndLeavesAnExistingOneAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "sets owners";
    TempDir dir;
    // Fixes the umask so the expected modes do not depend on the caller's. It belongs to the whole
    // process and is restored at the end.
    const mode_t old = umask(022);
    const FileAttributes attributes{1000, 1001, 0750};
    EXPECT_TRUE(files().createDirectory(dir.file("owned"), &attributes));
    struct stat info;
    ASSERT_EQ(::stat(dir.file("owned").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0750u);
    EXPECT_EQ(info.st_uid, 1000u);
    EXPECT_EQ(info.st_gid, 1001u);

    const FileAttributes root{0, 0, 0755};
    // An existing folder makes the call fail without applying the new attributes: the owner stays
    // 1000 and does not become 0.
    EXPECT_FALSE(files().createDirectory(dir.file("owned"), &root));
    ::stat(dir.file("owned").c_str(), &info);
    EXPECT_EQ(info.st_uid, 1000u);

    EXPECT_TRUE(files().createDirectory(dir.file("plain"), nullptr));
    ::stat(dir.file("plain").c_str(), &info);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0755u);
    // Missing parents are not created.
    EXPECT_FALSE(files().createDirectory(dir.file("no/parent"), nullptr));
    umask(old);
}

TEST(CmnFilesystem, ChmodTakesTheFullModeAndChownSetsIds) {
    TempDir dir;
    const std::string path = dir.write("f");
    // 33188 is 0100644 in octal, the regular-file type bit 32768 plus 0644 (420), as st_mode
    // reports it. The type bits must not make the call fail.
    EXPECT_TRUE(files().chmod(path, 33188));
    struct stat info;
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode, S_IFREG | 0644u);
    EXPECT_FALSE(files().chmod(dir.file("missing"), 0644));
    // Giving a file to another user needs root, so an ordinary run checks only the failure below.
    if (geteuid() == 0) {
        EXPECT_TRUE(files().chown(path, 7, 8));
        ::stat(path.c_str(), &info);
        EXPECT_EQ(info.st_uid, 7u);
        EXPECT_EQ(info.st_gid, 8u);
    }
    EXPECT_FALSE(files().chown(dir.file("missing"), 0, 0));
}

// Says that no file exists.
class RefusingFilesystem : public cmn::filesystem::pvt::Filesystem {
public:
    bool fileExists(const std::string&) const override { return false; }
};

TEST(CmnFilesystemInstance, OneInstanceForEveryThreadUntilReplaced) {
    std::set<IFilesystem*> seen;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            IFilesystem* instance = GetFilesystem();
            // Taken after the instance is fetched, so the lock guards the set without serialising
            // the calls under test.
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(instance);
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(seen.size(), 1u);
    IFilesystem* original = *seen.begin();

    auto replacement = std::make_unique<RefusingFilesystem>();
    // Kept because the unique_ptr is empty after the move, and the address is needed for the
    // comparisons.
    IFilesystem* replacementPtr = replacement.get();
    // The caller now owns the original instance and must keep it alive to be able to restore it.
    std::unique_ptr<IFilesystem> previous = cmn::filesystem::pvt::ReplaceFilesystem(std::move(replacement));
    EXPECT_EQ(previous.get(), original);
    EXPECT_EQ(GetFilesystem(), replacementPtr);
    // The root folder exists on every system, so false can come only from the replacement.
    EXPECT_FALSE(GetFilesystem()->fileExists("/"));

    // Without this, later tests in the same process would be answered by the refusing instance.
    std::unique_ptr<IFilesystem> back = cmn::filesystem::pvt::ReplaceFilesystem(std::move(previous));
    EXPECT_EQ(back.get(), replacementPtr);
    EXPECT_EQ(GetFilesystem(), original);
}

}  // namespace
