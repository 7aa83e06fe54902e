// File rules, single file scans and folder walks through the engine's scanner.
#include "tcpd/file_scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>

namespace file_scanner {

// The size limit is inclusive: a file of 20 MiB exactly passes and one byte more does not. A file
// with no blocks allocated, such as one that is a single hole, is turned away whatever size it
// reports.
bool isScannable(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    return info.st_size > 0 && info.st_blocks > 0 && static_cast<uint64_t>(info.st_size) <= VEX_MAX_SCAN_SIZE;
}

// A file that the rules skip, or for which the engine makes no target, gives the same default
// verdict as one where nothing was found.
Verdict scanFile(VexEngine::SyncScanner& scanner, const std::string& path, const struct stat& info) {
    Verdict verdict;
    if (!isScannable(info)) {
        return verdict;
    }
    // Zeroed because the infected byte is read below even when no scan took place.
    _SCANRESULT result{};
    _SCANOPTION option;
    VexEngine::fillScanOption(option);

    ITarget* target = nullptr;
    if (scanner.CreateTargetByPath(path.c_str(), &target) >= 0 && target != nullptr) {
        scanner.ScanTarget(target, &option, &result);
        target->Release();
    }
    if (result.bytes[VEX_RESULT_INFECTED_OFFSET] != 0) {
        verdict.infected = true;
        const char* name = reinterpret_cast<const char*>(result.bytes + VEX_RESULT_NAME_OFFSET);
        // The name may fill its field without a terminator: it starts at byte 5 of 138, so at most
        // 133 bytes are read.
        verdict.name.assign(name, strnlen(name, VEX_RESULT_NAME_MAX));
    }
    return verdict;
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void closeFd(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

// Opens a folder met on the walk, not following a link in its place. A path too long for one
// open is reached from its longest prefix that fits, a component at a time.
int openFolder(const std::string& path) {
    // PATH_MAX counts the terminator, so a path of PATH_MAX - 1 bytes is the longest that one open
    // takes.
    if (path.size() < PATH_MAX) {
        return open(path.c_str(), kFolderFlags);
    }
    // The slash found lies at index PATH_MAX - 1 or lower, so the prefix before it fits with its
    // terminator.
    size_t pos = path.rfind('/', PATH_MAX - 1);
    if (pos == std::string::npos || pos == 0) {
        return -1;
    }
    int fd = open(path.substr(0, pos).c_str(), kFolderFlags);
    // pos stands on a slash or at the end of the path. For "a//b" with pos at 1, the empty part
    // between the slashes is passed over and "b" is opened next.
    while (fd >= 0 && pos < path.size()) {
        const size_t start = pos + 1;
        pos = std::min(path.find('/', start), path.size());
        if (pos == start) {
            continue;
        }
        // The parent must stay open until its child is. A failed step leaves -1 in fd, which ends
        // the loop and becomes the result.
        const int next = openat(fd, path.substr(start, pos - start).c_str(), kFolderFlags);
        closeFd(fd);
        fd = next;
    }
    return fd;
}

// A path of at most a few hundred bytes that names the entry of the open folder, for an engine
// that opens files by path; empty when the system cannot resolve it to that very file.
std::string shortPathOf(int folderFd, const char* name, const struct stat& info) {
    // The descriptor number stands in for the whole folder path, so the result stays short at any
    // depth, but it is valid only while folderFd is open.
    std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    struct stat same;
    if (lstat(path.c_str(), &same) != 0 || same.st_dev != info.st_dev || same.st_ino != info.st_ino) {
        return std::string();
    }
    return path;
}

}  // namespace

void scanFolder(VexEngine::SyncScanner& scanner, const std::string& folder,
                const std::function<void(const std::string& path, const std::string& name)>& onInfected) {
    scanFolder(
        scanner, folder,
        [&](const std::string& path, const std::string& name) {
            onInfected(path, name);
            return true;
        },
        [] { return true; });
}

// Walks breadth first through a queue instead of recursing, so a deep tree costs neither stack nor
// a descriptor per level. A folder that cannot be opened is passed over and is not counted in
// notScanned.
WalkOutcome scanFolder(VexEngine::SyncScanner& scanner, const std::string& folder,
                       const std::function<bool(const std::string& path, const std::string& name)>& onInfected,
                       const std::function<bool()>& proceed) {
    std::deque<std::string> pending{folder};
    size_t sinceCheck = 0;
    size_t notScanned = 0;
    WalkEnd end = WalkEnd::Complete;
    while (!pending.empty() && end == WalkEnd::Complete) {
        const std::string current = std::move(pending.front());
        pending.pop_front();
        if (!proceed()) {
            end = WalkEnd::Stopped;
            break;
        }
        const int fd = openFolder(current);
        if (fd < 0) {
            continue;
        }
        // After success the stream owns fd and closedir closes it; after a failure fd is still
        // ours to close.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
        if (!dir) {
            closeFd(fd);
            continue;
        }
        while (const struct dirent* entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            // The count carries over from folder to folder and includes entries that are later
            // skipped.
            if (++sinceCheck == kEntriesBetweenChecks) {
                sinceCheck = 0;
                if (!proceed()) {
                    end = WalkEnd::Stopped;
                    break;
                }
            }
            struct stat info;
            // A symbolic link is described as itself, neither folder nor regular file, so links
            // are not followed and cannot lead the walk in circles.
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            std::string path = current + "/" + entry->d_name;
            if (S_ISDIR(info.st_mode)) {
                pending.push_back(std::move(path));
                continue;
            }
            std::string enginePath;
            // The rules are asked first so that a file they would skip anyway is not counted as
            // not scanned.
            if (path.size() >= PATH_MAX && isScannable(info)) {
                // The engine opens files by path, and the system takes none this long.
                enginePath = shortPathOf(dirfd(dir.get()), entry->d_name, info);
                if (enginePath.empty()) {
                    ++notScanned;
                    continue;
                }
            }
            const Verdict verdict = scanFile(scanner, enginePath.empty() ? path : enginePath, info);
            // The hit is reported under its path in the walk, even when the engine was given the
            // short one.
            if (verdict.infected && !onInfected(path, verdict.name)) {
                end = WalkEnd::Stopped;
                break;
            }
        }
    }
    if (notScanned > 0) {
        syslog(LOG_ERR, "folder scan of %.256s: %zu files not scanned, their paths are longer than %d bytes",
               folder.c_str(), notScanned, PATH_MAX - 1);
    }
    return WalkOutcome{end, notScanned};
}

}  // namespace file_scanner
