// Trusted entries of the installation, descriptor-based mode and owner changes, and copies that
// take their destination's place in one rename.
#include "diagnostic/install_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "common/package_info.h"

namespace diag {

namespace {

// Bounds the search for an unused name, so a folder where each candidate exists ends in EEXIST
// instead of an endless loop.
constexpr int kNameAttempts = 100;

// Held for each access to g_checked, as items register and unregister files while trustedEntry
// looks them up.
std::mutex g_checkedMutex;
// A multiset, because two items may name the same file: when one goes, the entry of the other has
// to remain.
std::multiset<std::string> g_checked;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "/opt/app/x" gives "/opt/app", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Stops at one character, so "/" stays "/" and does not become empty.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Uses lstat, so a link to a folder is refused; a folder that is absent or cannot be examined
// fails too.
bool isRealFolder(const std::string& folder, bool onlyRoot) {
    struct stat info;
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (!onlyRoot || onlyRootCanChange(info));
}

// Whether every folder from `top` down to the one holding `path` is a real folder (and, with
// `onlyRoot`, one only root can change).
bool realFoldersFrom(const std::string& path, const std::string& top, bool onlyRoot) {
    const std::string root = withoutTrailingSlashes(top);
    const std::string folder = folderOf(withoutTrailingSlashes(path));
    // The added slash keeps "/opt/app2" from passing as a folder below "/opt/app". For "/" it is
    // left out, since no path would begin with "//".
    if (folder != root && !startsWith(folder, root == "/" ? root : root + "/")) {
        return false;
    }
    if (!isRealFolder(root, onlyRoot)) {
        return false;
    }
    // Walks down one component at a time. With top "/opt/app" and the file "/opt/app/lib/x/f", at
    // starts at 8; the first step is "/opt/app/lib", the second "/opt/app/lib/x", and the file
    // itself is not examined.
    size_t at = root.size();
    while (at < folder.size()) {
        const size_t next = folder.find('/', at + 1);
        const std::string step = folder.substr(0, next);
        if (step.size() > at + 1 && !isRealFolder(step, onlyRoot)) {
            return false;
        }
        if (next == std::string::npos) {
            break;
        }
        at = next;
    }
    return true;
}

// A fresh name beside `destination`: the destination followed by a dot and random letters.
std::string candidateName(const std::string& destination) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[8] = {};
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        // The name is created exclusively anyway: the pid and a counter do when no entropy is left.
        static std::atomic<unsigned> counter{0};
        // The pid sits above bit 20 and the counter changes the low bits, so successive tries in
        // one process start from different seeds.
        const unsigned long seed = (static_cast<unsigned long>(getpid()) << 20) ^ counter++;
        for (size_t i = 0; i < sizeof(random); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
        }
    }
    std::string name = destination + ".";
    for (const unsigned char byte : random) {
        // The array's closing zero is left out, which leaves 62 letters: a byte of 200 picks index
        // 14, "o".
        name += kLetters[byte % (sizeof(kLetters) - 1)];
    }
    return name;
}

// Opens the very entry `path` stands for, never through a link, as an O_PATH descriptor of a
// regular file with a single link or of a folder; -1 with errno set otherwise.
int openEntryForChange(const std::string& path, struct stat& info) {
    const std::string entry = trustedEntry(path);
    // An absent entry and a link that is not accepted both come back empty, and both are reported
    // as ELOOP.
    if (entry.empty()) {
        errno = ELOOP;
        return -1;
    }
    // Nothing on the way that someone else could have swapped for a link since the check.
    if (!foldersOnlyRootCanChange(entry, folderTopFor(entry))) {
        errno = EPERM;
        return -1;
    }
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the link test after fstat
    // is still needed. O_PATH also opens the entry without reading it or waking a device.
    const int fd = ::open(entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int refusal = 0;
    if (::fstat(fd, &info) != 0) {
        refusal = errno;
    } else if (S_ISLNK(info.st_mode)) {
        refusal = ELOOP;
    } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        refusal = EPERM;
    } else if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        // The other name may be any file on the same file system.
        refusal = EMLINK;
    }
    // The reason is held in refusal because close may overwrite errno.
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

// Descriptor 7 becomes "/proc/self/fd/7", which the kernel resolves to the open entry itself.
// chmodEntry needs this because fchmod refuses O_PATH descriptors. It requires a mounted /proc.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool replaceWithLink(const std::string& source, const std::string& destination) {
    std::vector<char> target(PATH_MAX);
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0) {
        return false;
    }
    // readlink cuts a long target short without an error, so a completely filled buffer is treated
    // as too long.
    if (static_cast<size_t>(length) >= target.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string text(target.data(), static_cast<size_t>(length));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // symlink cannot replace an existing entry. The link is therefore made under a fresh name
        // and renamed over the destination, which holds either the old entry or the new one
        // throughout.
        const std::string name = candidateName(destination);
        if (::symlink(text.c_str(), name.c_str()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (::rename(name.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            ::unlink(name.c_str());
            errno = error;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

bool onlyRootCanChange(const struct stat& info) {
    // Modes 0644 and 0755 pass, 0664 and 0775 do not, and an owner other than uid 0 fails whatever
    // the mode.
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool foldersOnlyRootCanChange(const std::string& path, const std::string& top) {
    return realFoldersFrom(path, top, true);
}

// Chooses where the folder checks begin. With the install at "/opt/app", "/opt/app/lib/x" is
// checked from "/opt/app" down, while for "/etc/x.conf" only "/etc" itself is checked.
std::string folderTopFor(const std::string& path) {
    const std::string& install = PackageInfo::g_installPath;
    const std::string entry = withoutTrailingSlashes(path);
    if (startsWith(entry, install + "/")) {
        return install;
    }
    return folderOf(entry);
}

void addCheckedFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_checkedMutex);
    g_checked.insert(path);
}

void removeCheckedFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_checkedMutex);
    // Erasing through the iterator drops one registration; erasing by value would drop those of
    // other items for the same file.
    const auto it = g_checked.find(path);
    if (it != g_checked.end()) {
        g_checked.erase(it);
    }
}

// Gives the path itself when it is no link, the final target when it is a link to a registered
// file of the install, and an empty string otherwise. For a plain entry the folders above are not
// looked at here; callers do that.
std::string trustedEntry(const std::string& given) {
    // A trailing slash would make the system follow a link at the last component.
    const std::string path = withoutTrailingSlashes(given);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        return std::string();
    }
    if (!S_ISLNK(info.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    // Resolves the whole chain, folders included. The lookup below compares text, so a link is
    // accepted only if its target was registered under its fully resolved path.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::string();
    }
    const std::string target = resolved;
    const std::string& install = PackageInfo::g_installPath;
    if (!startsWith(target, install + "/")) {
        return std::string();
    }
    {
        std::lock_guard<std::mutex> lock(g_checkedMutex);
        if (g_checked.count(target) == 0) {
            return std::string();
        }
    }
    return foldersOnlyRootCanChange(target, install) ? target : std::string();
}

bool statTrustedEntry(const std::string& path, struct stat& info) {
    const std::string entry = trustedEntry(path);
    // The folders must be real here but may be writable by others, so a file in a folder with a
    // wrong mode still counts as present. Changing an entry demands more, see openEntryForChange.
    if (entry.empty() || !realFoldersFrom(entry, folderTopFor(entry), false)) {
        errno = ENOENT;
        return false;
    }
    if (::lstat(entry.c_str(), &info) != 0) {
        return false;
    }
    // The entry may have changed since trustedEntry looked at it. Folders are exempt from the link
    // count, which is normally above 1 for them.
    if (S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && info.st_nlink > 1)) {
        errno = ENOENT;
        return false;
    }
    return true;
}

bool chmodEntry(const std::string& path, mode_t mode) {
    struct stat info;
    const int fd = openEntryForChange(path, info);
    if (fd < 0) {
        return false;
    }
    // Through the descriptor's own name in /proc: the entry opened above, whatever the path holds now.
    const bool ok = ::chmod(descriptorPath(fd).c_str(), mode & 07777) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool chownEntryToRoot(const std::string& path) {
    struct stat info;
    const int fd = openEntryForChange(path, info);
    if (fd < 0) {
        return false;
    }
    // AT_EMPTY_PATH makes the call act on the descriptor itself; plain fchown refuses one opened
    // with O_PATH.
    const bool ok = ::fchownat(fd, "", 0, 0, AT_EMPTY_PATH) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool isTrustedSource(const std::string& source, const std::string& top) {
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) {
        return false;
    }
    // The permission bits of a link are normally 0777 and mean nothing, so for a link only the
    // owner counts. Its target is not examined, since installCopy copies the link and not what it
    // points to.
    const bool kindOk = S_ISLNK(info.st_mode) ? info.st_uid == 0 : S_ISREG(info.st_mode) && onlyRootCanChange(info);
    if (!kindOk || !foldersOnlyRootCanChange(source, top)) {
        errno = EPERM;
        return false;
    }
    return true;
}

// O_EXCL guarantees a file created here, and mode 0600 keeps it private until the final mode is
// set. m_path is filled in only on success, so the destructor never removes an entry this object
// did not create.
StagedFile::StagedFile(const std::string& destination) : m_destination(destination) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = candidateName(destination);
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_path = name;
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

StagedFile::~StagedFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    // A copy that was not committed is removed, and errno is kept so the caller still sees why it
    // failed.
    if (!m_path.empty() && !m_committed) {
        const int error = errno;
        ::unlink(m_path.c_str());
        errno = error;
    }
}

bool StagedFile::write(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write of zero bytes sets no errno, so one is supplied for the caller.
                errno = ENOSPC;
            }
            return false;
        }
        // A write may take only part of the data: 40000 of 65536 bytes leaves 25536 for the next
        // round.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool StagedFile::copyFrom(int in, off_t expectedSize) {
    std::vector<char> buffer(64 * 1024);
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!write(buffer.data(), static_cast<size_t>(n))) {
            return false;
        }
        copied += n;
    }
    // A source that grew or shrank while it was read is refused, not installed half old and half
    // new.
    if (copied != expectedSize) {
        errno = EIO;
        return false;
    }
    return true;
}

bool StagedFile::finish() {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // The data has to reach the disk before commit renames the file, or a crash could leave the
    // final name on incomplete content. The first error is the one reported.
    bool ok = ::fsync(m_fd) == 0;
    int error = errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Reset even after a failed close, so the destructor does not close the number again; commit
    // also takes it as the sign that finish has run.
    m_fd = -1;
    errno = error;
    return ok;
}

bool StagedFile::commit() {
    if (m_path.empty() || m_fd >= 0) {
        errno = EBADF;
        return false;
    }
    // The staged name lies in the destination's own folder, so this stays on one file system and
    // replaces the entry in one step. A link at the destination is replaced, not followed.
    if (::rename(m_path.c_str(), m_destination.c_str()) != 0) {
        return false;
    }
    m_committed = true;
    return true;
}

bool installCopy(const std::string& source, const std::string& sourceTop, const std::string& destination,
                 const std::string& destinationTop) {
    if (!isTrustedSource(source, sourceTop)) {
        return false;
    }
    if (!foldersOnlyRootCanChange(destination, destinationTop)) {
        errno = EPERM;
        return false;
    }
    struct stat sourceInfo;
    if (::lstat(source.c_str(), &sourceInfo) != 0) {
        return false;
    }
    if (S_ISLNK(sourceInfo.st_mode)) {
        return replaceWithLink(source, destination);
    }
    // The entry may have changed since lstat: O_NOFOLLOW fails on a link, and O_NONBLOCK keeps a
    // pipe from blocking the open. What was really opened is checked again below.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat opened;
    if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode) || !onlyRootCanChange(opened)) {
        ::close(in);
        errno = EPERM;  // not a file root alone can have written: nothing is staged
        return false;
    }
    StagedFile staged(destination);
    // The owner is set before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits. The first step that fails skips the rest.
    bool ok = staged.valid() && staged.copyFrom(in, opened.st_size) && ::fchown(staged.fd(), 0, 0) == 0 &&
         ::fchmod(staged.fd(), opened.st_mode & 07777) == 0;
    struct stat written;
    if (ok && (::fstat(staged.fd(), &written) != 0 || written.st_size != opened.st_size)) {
        errno = EIO;
        ok = false;
    }
    // If a step failed, the destination is untouched, and the staged file goes when staged is
    // destroyed on return.
    ok = ok && staged.finish() && staged.commit();
    const int error = errno;
    ::close(in);
    errno = error;
    return ok;
}

}  // namespace diag
