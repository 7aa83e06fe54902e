// The fanotify group: creation, mount marks, answers and closing.
#include "scantap/fanotify_system.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>

#include "scantap/rt_log.h"

namespace realtime {

// The sums are checked at build time, so a changed constant stops the build: 0x1, 0x2, 0x4, 0x10
// and 0x20 give 0x37, and 0x10000 with 0x8 gives 0x10008.
static_assert(FanotifySystem::INIT_FLAGS == 0x37, "group flags");
static_assert(FanotifySystem::MARK_MASK == 0x10008, "mark mask");
static_assert(FanotifySystem::EVENT_FLAGS == (O_RDONLY | O_CLOEXEC), "event descriptors");

int FanotifySystem::init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed call stores -1, which write(), renewMark() and close() take to mean that no group
    // is held.
    m_fd = fanotify_init(INIT_FLAGS, EVENT_FLAGS);
    return m_fd;
}

bool FanotifySystem::mark(const std::string& path, bool add) {
    if (path.empty()) {
        return false;
    }
    RT_LOG_DEBUG("[RT] Filesystem \"%s\" has been %s", path.c_str(), add ? "mounted" : "unmounted");
    int result;
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const unsigned int flags = (add ? FAN_MARK_ADD : FAN_MARK_REMOVE) | FAN_MARK_MOUNT;
        // The -1 stands where a directory descriptor would go. The kernel ignores it for absolute
        // paths, which is what the mount table supplies.
        result = fanotify_mark(m_fd, flags, MARK_MASK, -1, path.c_str());
        // Copied at once, because the log calls below may change errno. The value means something
        // only when result is -1.
        err = errno;
    }
    if (result == -1) {
        logError(MSGFMT("[RT] fanotify_mark error: errno=%d %s", err, errnoText(err).c_str()));
    }
    RT_LOG_DEBUG("[RT] fanotify_mark (add/remove) fs: %s, %s", path.c_str(), result == -1 ? "error" : "success");
    return result != -1;
}

bool FanotifySystem::renewMark(const std::string& path) {
    int result;
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the same lock as the call below, so close() cannot come between the two.
        if (m_fd == -1 || path.empty()) {
            return false;
        }
        result = fanotify_mark(m_fd, FAN_MARK_ADD | FAN_MARK_MOUNT, MARK_MASK, -1, path.c_str());
        err = errno;
    }
    if (result == -1) {
        logError(MSGFMT("[RT] fanotify_mark error: errno=%d %s", err, errnoText(err).c_str()));
    }
    return result != -1;
}

ssize_t FanotifySystem::write(const fanotify_response& response) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd == -1) {
        logError("[RT] Attempting to perform write operation on invalid fanotify descriptor.");
        // Set after the log line, which could itself change errno; the response writer reads it on
        // return.
        errno = EBADF;  // what the system call would have reported
        return -1;
    }
    return ::write(m_fd, &response, sizeof(response));
}

int FanotifySystem::fd() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd;
}

void FanotifySystem::close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd != -1) {
        ::close(m_fd);
    }
    // With -1 stored, a second close() does nothing and a late write() fails with EBADF instead of
    // reaching a reused descriptor number.
    m_fd = -1;
}

}  // namespace realtime
