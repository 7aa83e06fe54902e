// realtime::FanotifySystem: the library's one fanotify group. It creates the group, adds and
// removes the marks of whole mounts, writes the answers to permission events and closes the
// group. Every use of the descriptor is serialised by one mutex, so close() cannot release a
// number another thread is about to write to.
#pragma once

#include <fcntl.h>
#include <linux/fanotify.h>
#include <sys/types.h>

#include <mutex>
#include <string>

namespace realtime {

class FanotifySystem {
public:
    // Group flags: close-on-exec, non-blocking reads, permission class, no queue or mark limits.
    static constexpr unsigned int INIT_FLAGS =
        FAN_CLOEXEC | FAN_NONBLOCK | FAN_CLASS_CONTENT | FAN_UNLIMITED_QUEUE | FAN_UNLIMITED_MARKS;
    static constexpr uint64_t MARK_MASK = FAN_OPEN_PERM | FAN_CLOSE_WRITE;
    // The events' descriptors: read-only, and never inherited by a program the host runs.
    static constexpr unsigned int EVENT_FLAGS = O_RDONLY | O_CLOEXEC;

    FanotifySystem() = default;
    FanotifySystem(const FanotifySystem&) = delete;
    FanotifySystem& operator=(const FanotifySystem&) = delete;

    // Creates the group and holds its descriptor; returns it, or -1 with errno set.
    int init();
    // Adds or removes the mark of the whole mount that holds path; true when the kernel agreed.
    bool mark(const std::string& path, bool add);
    // Adds the mark of the whole mount that holds path again, without the progress lines: the
    // mount there may be a new one under an old name. Adding a mark the mount has changes
    // nothing. False, silently, while no group is held.
    bool renewMark(const std::string& path);
    // Writes one 8-byte answer; -1 with errno set when no group is held or the write failed.
    ssize_t write(const fanotify_response& response) noexcept;
    // Closes the group: the kernel drops its marks and allows every unanswered event.
    void close();

    // Read by the event reader, which polls and reads the group it created itself.
    int fd() const;

private:
    mutable std::mutex m_mutex;
    int m_fd = -1;
};

}  // namespace realtime
