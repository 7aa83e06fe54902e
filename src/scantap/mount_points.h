// realtime::MountPoints: the set of watched mount directories, kept current from /proc/mounts,
// and the marking and unmarking of the whole set on the fanotify group.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace realtime {

class FanotifySystem;

// Whether a mount table entry is watched: pseudo, memory and network file systems are not.
bool isWatchedMount(const std::string& dir, const std::string& type);

// Removes the mark of the mount at dir, unless dir is no longer a mount root: once a mount is
// gone, dir resolves to the mount below it (usually "/"), whose mark must stay. The kernel has
// dropped the vanished mount's marks with it.
void unmarkMountIfPresent(FanotifySystem& fanotify, const std::string& dir);

class MountPoints {
public:
    using Changes = std::vector<std::pair<std::string, bool>>;  // directory, true when added

    // Fills the set from the mount table; false when the table cannot be read. No lock: it runs
    // before the threads start.
    bool init();
    // Re-reads the table, applies the difference to the set and records it as changes.
    void update();
    Changes popUpdatedMountPoints();
    // Marks every directory of the set; true when at least one mark succeeded.
    bool markMountPoints(FanotifySystem& fanotify);
    void unmarkMountPoints(FanotifySystem& fanotify);
    // Marks every directory of the set again: a mount replaced at the same directory between
    // two readings of the table leaves the set as it was, but the new mount has no mark.
    void renewMarks(FanotifySystem& fanotify);

    std::set<std::string> mountDirs();

private:
    std::mutex m_mutex;
    std::set<std::string> m_mountDirs;
    Changes m_updatedMountPoints;
};

}  // namespace realtime
