// Reading and filtering the mount table, and keeping the watched set current.
#include "scantap/mount_points.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "scantap/fanotify_system.h"
#include "scantap/rt_log.h"

namespace realtime {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is never scanned.
    return text.rfind(prefix, 0) == 0;
}

// Empties mounts and fills it with the watched directories of /proc/mounts.
bool getMountedFs(std::set<std::string>& mounts) {
    mounts.clear();
    FILE* table = setmntent("/proc/mounts", "r");
    if (table == nullptr) {
        return false;
    }
    mntent entry;
    char strings[16384];  // room for the longest option strings the kernel shows
    while (getmntent_r(table, &entry, strings, sizeof(strings)) != nullptr) {
        // The entry's pointers lead into strings, which the next round overwrites, so the
        // directory is copied.
        const std::string dir = entry.mnt_dir;
        if (!isWatchedMount(dir, entry.mnt_type)) {
            continue;
        }
        // Mounts stacked on one directory appear as several table lines but leave a single entry
        // in the set.
        mounts.insert(dir);
        RT_LOG_DEBUG("[RT] Mount point: %s", dir.c_str());
    }
    endmntent(table);
    return true;
}

// True when dir is the root of a mount; also true when the kernel cannot tell.
bool isMountRoot(const std::string& dir) {
    struct statx info {};
    // AT_NO_AUTOMOUNT keeps this check from mounting something at dir merely by looking at it.
    if (statx(AT_FDCWD, dir.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE, &info) != 0) {
        return false;  // nothing left to unmark there
    }
    // The mask says which attributes the kernel reports at all. Without this bit a cleared
    // attribute proves nothing, so dir counts as a mount root and the unmarking is still tried.
    if (!(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        return true;
    }
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

}  // namespace

bool isWatchedMount(const std::string& dir, const std::string& type) {
    for (const char* skipped : {"/proc", "/sys", "/dev"}) {
        // The added slash limits the match to the directory and what lies below it: "/dev" and
        // "/dev/shm" are skipped, while "/devel" stays watched.
        if (dir == skipped || startsWith(dir, (std::string(skipped) + "/").c_str())) {
            return false;
        }
    }
    for (const char* skipped : {"rpc_pipefs", "tmpfs", "ramfs", "devtmpfs"}) {
        if (type == skipped) {
            return false;
        }
    }
    // These types are matched by prefix, so "nfs" covers "nfs4" too; the types above must match
    // exactly.
    for (const char* skipped : {"fuse.gvfs", "nfs", "cifs"}) {
        if (startsWith(type, skipped)) {
            return false;
        }
    }
    return true;
}

void unmarkMountIfPresent(FanotifySystem& fanotify, const std::string& dir) {
    if (isMountRoot(dir)) {
        fanotify.mark(dir, false);
        return;
    }
    RT_LOG_DEBUG("[RT] Filesystem \"%s\" has been unmounted", dir.c_str());
}

bool MountPoints::init() {
    return getMountedFs(m_mountDirs);
}

void MountPoints::update() {
    std::set<std::string> current;
    // An unreadable table leaves the set and the recorded changes alone. Comparing with the empty
    // result would report every mount as removed.
    if (!getMountedFs(current)) {
        return;
    }
    // Only this thread changes the set once the driver runs, so it may be read without the lock.
    std::vector<std::string> difference;
    // Both sets are sorted, as the algorithm requires, and it yields the directories found in
    // exactly one of them. With "/" and "/a" held and "/" and "/b" read, it gives "/a" and "/b";
    // "/a" is in the held set, so it was removed, and "/b" is not, so it was added.
    std::set_symmetric_difference(m_mountDirs.begin(), m_mountDirs.end(), current.begin(), current.end(),
                                  std::back_inserter(difference));
    RT_LOG_DEBUG("[RT] Mounted difference: %zu", difference.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& dir : difference) {
        const bool added = m_mountDirs.count(dir) == 0;
        m_updatedMountPoints.emplace_back(dir, added);
        RT_LOG_DEBUG("[RT] %s FS: %s", added ? "added" : "removed", dir.c_str());
        if (added) {
            m_mountDirs.insert(dir);
        } else {
            m_mountDirs.erase(dir);
        }
    }
}

MountPoints::Changes MountPoints::popUpdatedMountPoints() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Changes taken;
    // The swap empties the record under the lock, so each change is handed out once.
    taken.swap(m_updatedMountPoints);
    return taken;
}

bool MountPoints::markMountPoints(FanotifySystem& fanotify) {
    // This lock is held while mark() takes the group's own mutex. FanotifySystem never calls back
    // into this class, so the two are not taken in the opposite order.
    std::lock_guard<std::mutex> lock(m_mutex);
    bool anyMarked = false;
    for (const std::string& dir : m_mountDirs) {
        // mark() stands left of the || so that it runs for every directory; the other way round,
        // the first success would skip the rest.
        anyMarked = fanotify.mark(dir, true) || anyMarked;
    }
    return anyMarked;
}

void MountPoints::unmarkMountPoints(FanotifySystem& fanotify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& dir : m_mountDirs) {
        unmarkMountIfPresent(fanotify, dir);
    }
}

void MountPoints::renewMarks(FanotifySystem& fanotify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& dir : m_mountDirs) {
        fanotify.renewMark(dir);
    }
}

std::set<std::string> MountPoints::mountDirs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made before the lock is released, so the caller can walk it while the set
    // changes.
    return m_mountDirs;
}

}  // namespace realtime
