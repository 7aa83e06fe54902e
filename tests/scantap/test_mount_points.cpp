// The watched mount set: the filter, reading /proc/mounts, changes, and the unmark guard. Runs in
// a private mount namespace; marks are only ever put on test overlays.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "overlay_mount.h"
#include "private_namespace.h"
#include "scantap/fanotify_system.h"
#include "scantap/mount_points.h"
#include "support/log_capture.h"

namespace {

using realtime::MountPoints;

// Table-driven: isWatchedMount gets a directory and a type as plain strings, so this test mounts
// nothing and needs no root. A failing row prints its directory and type.
TEST(WatchedMount, SkipsPseudoMemoryAndNetworkFileSystems) {
    struct Case {
        const char* dir;
        const char* type;
        bool watched;
    };
    // The rows pin the edges of the filter. "/process" is watched although it begins with "/proc",
    // so a directory must match on a whole path component. "/dev/shm" is skipped even as xfs, so
    // the directory alone can decide. "tmpfs2" and "TMPFS" are watched, so tmpfs is matched
    // exactly and with its case.
    const Case cases[] = {
        {"/", "ext4", true},
        {"/proc", "proc", false},
        {"/proc/sys/fs/binfmt_misc", "binfmt_misc", false},
        {"/sys", "sysfs", false},
        {"/sys/fs/cgroup", "cgroup2", false},
        {"/dev", "devtmpfs", false},
        {"/dev/shm", "xfs", false},
        {"/process", "ext4", true},
        {"/system", "ext4", true},
        {"/device", "ext4", true},
        {"/mnt", "tmpfs", false},
        {"/mnt", "ramfs", false},
        {"/mnt", "devtmpfs", false},
        {"/run/rpc_pipefs", "rpc_pipefs", false},
        {"/mnt", "tmpfs2", true},
        {"/mnt", "TMPFS", true},
        {"/mnt", "nfs", false},
        {"/mnt", "nfs4", false},
        {"/mnt", "nfsd", false},
        {"/mnt", "cifs", false},
        {"/run/user/1000/gvfs", "fuse.gvfsd-fuse", false},
        {"/mnt", "fuse.sshfs", true},
        {"/media/usb", "vfat", true},
        {"/work/merged", "overlay", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(realtime::isWatchedMount(c.dir, c.type), c.watched) << c.dir << " " << c.type;
    }
}

class MountTable : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can count
    // on root, a private namespace and two usable overlays.
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        SKIP_UNLESS_PRIVATE_MOUNT_NAMESPACE();
        ASSERT_TRUE(first.ready() && second.ready());
    }
    LogCapture log;
    OverlayMount first;
    OverlayMount second;
};

TEST_F(MountTable, InitKeepsWatchedDirectoriesOnce) {
    // A blank in the directory (\040 in the table) and a second overlay stacked on the first.
    const std::string blank = first.merged() + "/a b";
    ASSERT_TRUE(first.mount());
    // The directory is made after first is mounted; made earlier, it would be hidden under that
    // mount.
    ASSERT_EQ(::mkdir(blank.c_str(), 0755), 0);
    ASSERT_EQ(::mount("overlay", blank.c_str(), "overlay", 0, second.options().c_str()), 0);
    ASSERT_EQ(::mount("overlay", blank.c_str(), "overlay", 0, second.options().c_str()), 0);

    MountPoints mounts;
    ASSERT_TRUE(mounts.init());
    const auto dirs = mounts.mountDirs();
    EXPECT_EQ(dirs.count("/"), 1u);
    EXPECT_EQ(dirs.count(first.merged()), 1u);
    // The table writes this directory as "/a\040b" at its end, so finding it by its real name
    // shows that the escape was decoded.
    EXPECT_EQ(dirs.count(blank), 1u);
    for (const auto& dir : dirs) {
        EXPECT_NE(dir, "/run") << "tmpfs is not watched";
        // rfind with position 0 tests only the start of the string: it gives 0 for "/proc/sys" and
        // npos for "/home".
        EXPECT_NE(dir.rfind("/proc", 0), 0u);
    }
    EXPECT_EQ(log.count("[RT] Mount point: " + blank), 2u) << "a repeated directory is logged each time";
    ::umount2(blank.c_str(), MNT_DETACH);
    ::umount2(blank.c_str(), MNT_DETACH);
}

TEST_F(MountTable, UpdateRecordsAddedAndRemovedDirectoriesInOrder) {
    ASSERT_TRUE(first.mount());
    MountPoints mounts;
    ASSERT_TRUE(mounts.init());
    // Drops what init() logged, so the counts below belong to update() alone.
    log.clear();

    // Both changes happen before the one update(), which therefore has to report a removal and an
    // addition together, a difference of 2.
    first.unmount();
    ASSERT_TRUE(second.mount());
    mounts.update();
    // Changes come sorted by directory, not removals first, and the overlay paths are known only
    // at run time, so the expected order is picked by comparing them. The flag is true for an
    // added directory and false for a removed one.
    const MountPoints::Changes expected = first.merged() < second.merged()
                                              ? MountPoints::Changes{{first.merged(), false}, {second.merged(), true}}
                                              : MountPoints::Changes{{second.merged(), true}, {first.merged(), false}};
    EXPECT_EQ(mounts.popUpdatedMountPoints(), expected);
    // The first pop emptied the list, so a change is handed out once.
    EXPECT_TRUE(mounts.popUpdatedMountPoints().empty());
    EXPECT_EQ(log.count("[RT] Mounted difference: 2"), 1u);
    EXPECT_EQ(log.count("[RT] added FS: " + second.merged()), 1u);
    EXPECT_EQ(log.count("[RT] removed FS: " + first.merged()), 1u);
    EXPECT_EQ(mounts.mountDirs().count(second.merged()), 1u);
    EXPECT_EQ(mounts.mountDirs().count(first.merged()), 0u);

    // A change of skipped entries only: the table is listed again, nothing changes.
    OverlayMount tmpfsOnly;  // mounts a tmpfs of its own
    log.clear();
    mounts.update();
    EXPECT_EQ(log.count("[RT] Mounted difference: 0"), 1u);
    EXPECT_TRUE(mounts.popUpdatedMountPoints().empty());
}

TEST_F(MountTable, MarkingAnEmptySetCallsNothing) {
    realtime::FanotifySystem fanotify;
    MountPoints empty;
    EXPECT_FALSE(empty.markMountPoints(fanotify));
    empty.unmarkMountPoints(fanotify);
    // Covers both calls above: neither the refused mark nor the unmark may log anything.
    EXPECT_TRUE(log.texts().empty());
}

// Regression: after an unmount the directory resolves to the mount below it, and removing the
// mark by path silently unmarked that mount instead.
TEST_F(MountTable, UnmarkingAVanishedMountKeepsTheMarkBelowIt) {
    ASSERT_TRUE(first.mount());
    const std::string inner = first.merged() + "/inner";
    ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
    ASSERT_EQ(::mount("overlay", inner.c_str(), "overlay", 0, second.options().c_str()), 0);
    realtime::FanotifySystem fanotify;
    ASSERT_GE(fanotify.init(), 0);
    // Both ids are read while both mounts exist. After the unmount, the inner path would resolve
    // to the outer mount and give its id instead.
    const long outerId = mountIdOf(first.merged());
    const long innerId = mountIdOf(inner);
    ASSERT_TRUE(fanotify.mark(first.merged(), true));
    ASSERT_TRUE(fanotify.mark(inner, true));

    // Without MNT_DETACH the unmount is immediate or fails as busy, so the mount is really gone
    // when the guard runs.
    ASSERT_EQ(::umount2(inner.c_str(), 0), 0);
    log.clear();
    realtime::unmarkMountIfPresent(fanotify, inner);
    EXPECT_EQ(markMaskOfMount(fanotify.fd(), outerId), "10008");
    EXPECT_EQ(markMaskOfMount(fanotify.fd(), innerId), "") << "the kernel dropped it with its mount";
    // Compares the whole log, so an extra message, such as an error from a failed unmark, would
    // fail the test too.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[RT] Filesystem \"" + inner + "\" has been unmounted"}));

    realtime::unmarkMountIfPresent(fanotify, first.merged());  // still mounted: removed as usual
    EXPECT_EQ(markMaskOfMount(fanotify.fd(), outerId), "");
    fanotify.close();
}

}  // namespace
