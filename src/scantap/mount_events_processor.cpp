// The mount watch thread: POLLPRI on /proc/mounts signals every change of the mount table.
#include "scantap/mount_events_processor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "scantap/realtime_drvr_imp.h"
#include "scantap/rt_log.h"

namespace realtime {

namespace {
constexpr int POLL_TIMEOUT_MS = 100;
}

MountEventsProcessorThread::MountEventsProcessorThread(RealTimeDrvrImp& drvr) : m_drvr(drvr) {
    setName("MountEventsProcessorThread");
}

MountEventsProcessorThread::~MountEventsProcessorThread() {
    deactivate();
    join();
}

void MountEventsProcessorThread::start() {
    m_active.store(true);
    VexBaseThread::start(false);
}

void MountEventsProcessorThread::run() {
    const int fd = ::open("/proc/mounts", O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        logError("[RT][ME] Unable to open '/proc/mounts' ");
        return;
    }
    logDebug("[RT][ME] RUNNING");
    MountPoints& mountPoints = m_drvr.mountPoints();
    FanotifySystem& fanotify = m_drvr.fanotify();
    while (m_active.load()) {
        pollfd watch{fd, POLLPRI, 0};
        if (::poll(&watch, 1, POLL_TIMEOUT_MS) <= 0) {
            continue;
        }
        if (!m_active.load()) {
            break;
        }
        if (!(watch.revents & POLLPRI)) {
            continue;
        }
        try {
            mountPoints.update();
            for (const auto& [dir, added] : mountPoints.popUpdatedMountPoints()) {
                if (added) {
                    fanotify.mark(dir, true);
                } else {
                    unmarkMountIfPresent(fanotify, dir);
                }
            }
            // Names alone cannot tell a mount replaced at the same directory from the old one.
            mountPoints.renewMarks(fanotify);
        } catch (const std::exception& e) {
            // The next change compares the whole table again.
            logError(MSGFMT("[RT][ME] Mount change not applied: %s", e.what()));
        }
    }
    mountPoints.unmarkMountPoints(fanotify);
    logDebug("[RT][ME] STOP");
    ::close(fd);
}

}  // namespace realtime
