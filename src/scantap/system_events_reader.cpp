// The event reader: start-up, the read loop and its error handling, and the per-event road.
#include "scantap/system_events_reader.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/package_info.h"
#include "scantap/fd_path.h"
#include "scantap/realtime_drvr_imp.h"
#include "scantap/rt_log.h"

namespace realtime {

namespace {

constexpr auto START_DELAY = std::chrono::seconds(5);
constexpr int POLL_TIMEOUT_MS = 100;
constexpr auto RESOURCE_BACKOFF = std::chrono::milliseconds(50);
constexpr size_t READ_BUFFER_SIZE = 4096;
// One read hands over at most this many events, each with a new descriptor.
constexpr long EVENTS_PER_READ = READ_BUFFER_SIZE / sizeof(fanotify_event_metadata);
// How often a reader that waits for descriptors looks again.
constexpr auto DESCRIPTOR_WAIT = std::chrono::milliseconds(1);

// "/opt/TARVEL/QVS" gives "/opt/TARVEL/": the product's executables all live below it.
std::string parentFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

// Out of descriptors or memory: the kernel denies the event it could not hand over, and the
// loop can go on once the shortage ends. The reader avoids this by the descriptor budget below.
bool isResourceShortage(int err) {
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

// The process's soft descriptor limit.
long descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX) {
        return LONG_MAX;
    }
    return static_cast<long>(limit.rlim_cur);
}

// Descriptors kept free for the host whatever the library holds: an eighth of the limit, at
// least 32.
long hostMargin(long limit) {
    return std::max(32L, limit / 8);
}

// How many descriptors the process holds now; LONG_MAX when even the count needs one that is
// not to be had.
long openDescriptorCount() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return LONG_MAX;
    }
    long count = -1;  // the folder's own descriptor
    while (::readdir(folder) != nullptr) {
        ++count;
    }
    ::closedir(folder);
    return count - 2;  // "." and ".."
}

std::string otherEventNames(uint64_t mask) {
    static const std::pair<uint64_t, const char*> names[] = {
        {FAN_ACCESS_PERM, "FAN_ACCESS_PERM "},
        {FAN_ACCESS, "FAN_ACCESS "},
        {FAN_MODIFY, "FAN_MODIFY "},
        {FAN_CLOSE_NOWRITE, "FAN_CLOSE_NOWRITE "},
        {FAN_OPEN, "FAN_OPEN "},
        {FAN_Q_OVERFLOW, "FAN_Q_OVERFLOW "},
        {FAN_ONDIR, "FAN_ONDIR "},
        {FAN_EVENT_ON_CHILD, "FAN_EVENT_ON_CHILD "},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (mask & bit) {
            text += name;
        }
    }
    return text.empty() ? "unknown event" : text;
}

}  // namespace

SystemEventsReaderThread::SystemEventsReaderThread(RealTimeDrvrImp& drvr)
    : m_drvr(drvr), m_productExePrefix(parentFolderOf(PackageInfo::g_installPath)) {
    setName("SystemEventsHandlerThread");
}

SystemEventsReaderThread::~SystemEventsReaderThread() {
    stop();
    join();
}

void SystemEventsReaderThread::start() {
    m_isReading.store(true);
    VexBaseThread::start(false);
}

void SystemEventsReaderThread::run() {
    logDebug("[RT][SER] Fanotify open and mark.");
    std::this_thread::sleep_for(START_DELAY);
    FanotifySystem& fanotify = m_drvr.fanotify();
    if (fanotify.init() == -1) {
        logError("[RT][SER] Fanotify init failed.");
        return;
    }
    if (!m_drvr.mountPoints().markMountPoints(fanotify)) {
        logWarning("[RT][SER] No mount points to mark");
        fanotify.close();
        return;
    }
    logDebug("[RT][SER] Fanotify starting thread");
    readEvents(fanotify.fd());
    logStatistics();
    logDebug("[RT][SER] STOP");
}

void SystemEventsReaderThread::readEvents(int fd) {
    const int ownPid = getpid();
    const int parentPid = getppid();
    pollfd group{fd, POLLIN, 0};
    alignas(fanotify_event_metadata) char buffer[READ_BUFFER_SIZE];
    ssize_t lastRead = 0;
    int lastPoll = 0;
    int readErr = 0;
    int pollErr = 0;
    bool groupLost = false;
    bool waitingForDescriptors = false;
    countHostDescriptors();
    logDebug("[RT][SER] RUNNING");
    while (m_isReading.load()) {
        lastPoll = ::poll(&group, 1, POLL_TIMEOUT_MS);
        pollErr = errno;
        if (!m_isReading.load()) {
            logDebug("[RT][SER] not running - cycle break");
            break;
        }
        if (lastPoll == -1) {
            if (pollErr == EINTR) {
                continue;  // a signal meant for the host
            }
            if (pollErr == ENOMEM) {
                std::this_thread::sleep_for(RESOURCE_BACKOFF);
                continue;
            }
            logWarning("[RT][SER] not polling");
            groupLost = true;
            break;
        }
        if (lastPoll == 0) {
            countHostDescriptors();  // idle: a cheap moment to follow the host's own use
            continue;
        }
        if (group.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            logWarning("[RT][SER] not polling");
            groupLost = true;
            break;
        }
        if (!(group.revents & POLLIN)) {
            continue;
        }
        // Each event read takes a descriptor; the kernel denies an event it cannot install one
        // for. Short of descriptors, the unread events wait in the kernel's queue instead.
        const long room = eventsReadableNow();
        if (room <= 0) {
            if (!waitingForDescriptors) {
                logWarning(MSGFMT("[RT][SER] descriptors running short - reading paused, %d events held",
                                  m_drvr.responseSender().heldEvents()));
                waitingForDescriptors = true;
            }
            std::this_thread::sleep_for(DESCRIPTOR_WAIT);
            continue;
        }
        if (waitingForDescriptors) {
            logDebug("[RT][SER] descriptors free again - reading resumed");
            waitingForDescriptors = false;
        }
        const size_t readSize = static_cast<size_t>(std::min(room, EVENTS_PER_READ)) * sizeof(fanotify_event_metadata);
        lastRead = ::read(fd, buffer, std::min(readSize, sizeof(buffer)));
        readErr = errno;
        if (lastRead == -1) {
            if (readErr == EAGAIN) {
                logWarning("[RT][SER] no data is available while calling nonblocking read");
                continue;
            }
            if (readErr == EINTR) {
                continue;
            }
            if (isResourceShortage(readErr)) {
                logWarning(MSGFMT("[RT][SER] read failed, err: %d, strerr: %s - retrying", readErr,
                                  errnoText(readErr).c_str()));
                std::this_thread::sleep_for(RESOURCE_BACKOFF);
                continue;
            }
            logWarning("[RT][SER] nonblocking read failed");
            groupLost = true;
            break;
        }
        handleFanotifyEvent(parentPid, ownPid, static_cast<int>(lastRead),
                            reinterpret_cast<const fanotify_event_metadata*>(buffer));
    }
    if (lastRead == -1) {
        logError(MSGFMT("[RT][SER] Read failed, err: %d, strerr: %s", readErr, errnoText(readErr).c_str()));
    }
    if (lastPoll == -1) {
        logError(MSGFMT("[RT][SER] Poll failed, err: %d, strerr: %s", pollErr, errnoText(pollErr).c_str()));
    }
    if (groupLost) {
        // Nobody will read the group any more: closing it makes the kernel allow every held open
        // instead of leaving them waiting until deinit.
        m_drvr.fanotify().close();
        logError("[RT][SER] Fanotify group closed: events can no longer be read");
    }
}

long SystemEventsReaderThread::eventsReadableNow() {
    const long limit = descriptorLimit();
    const long held = m_drvr.responseSender().heldEvents();
    const long budget = limit - hostMargin(limit) - held;
    long room = budget - m_hostDescriptors;
    if (room < EVENTS_PER_READ) {
        // Close to the limit: see what the host holds now rather than what it held before.
        countHostDescriptors();
        room = budget - m_hostDescriptors;
    }
    return room;
}

void SystemEventsReaderThread::countHostDescriptors() {
    const long held = m_drvr.responseSender().heldEvents();
    const long open = openDescriptorCount();
    m_hostDescriptors = open == LONG_MAX ? LONG_MAX / 2 : std::max(0L, open - held);
}

void walkEventBuffer(const fanotify_event_metadata* events, int length,
                     const std::function<void(const fanotify_event_metadata&)>& handle) {
    int remaining = length;
    const fanotify_event_metadata* event = events;
    while (FAN_EVENT_OK(event, remaining)) {
        handle(*event);
        // A length that is no multiple of the record's alignment would put the next record at an
        // address it cannot be read from; the kernel never writes one.
        if (event->event_len % alignof(fanotify_event_metadata) != 0) {
            logWarning(
                MSGFMT("[RT][SER] event record of %u bytes leaves the next one unaligned - rest of the "
                       "batch skipped",
                       static_cast<unsigned>(event->event_len)));
            return;
        }
        event = FAN_EVENT_NEXT(event, remaining);
    }
}

void SystemEventsReaderThread::handleFanotifyEvent(int parentPid, int ownPid, int length,
                                                   const fanotify_event_metadata* events) {
    walkEventBuffer(events, length, [&](const fanotify_event_metadata& event) {
        if (event.fd >= 0) {
            if (event.mask & FAN_OPEN_PERM) {
                handlePermissionEvent(parentPid, ownPid, &event);
            } else if (event.mask & FAN_CLOSE_WRITE) {
                handleCloseOnWriteEvent(parentPid, ownPid, &event);
            } else {
                reportOtherEvent(&event);
            }
        }
    });
}

void SystemEventsReaderThread::handlePermissionEvent(int parentPid, int ownPid, const fanotify_event_metadata* event) {
    handleFileEvent(Kind::Permission, parentPid, ownPid, event);
}

void SystemEventsReaderThread::handleCloseOnWriteEvent(int parentPid, int ownPid,
                                                       const fanotify_event_metadata* event) {
    handleFileEvent(Kind::CloseWrite, parentPid, ownPid, event);
}

void SystemEventsReaderThread::handleFileEvent(Kind kind, int parentPid, int ownPid,
                                               const fanotify_event_metadata* event) {
    m_drvr.responseSender().eventTaken();  // counted off by the writeResponse that closes it
    FanotifyEvent record;
    record.fd = event->fd;
    record.response = FAN_ALLOW;
    record.needsResponse = kind == Kind::Permission;
    bool handedOver = false;
    try {
        // The path is read once, here, and travels with the event. An event answered at once
        // needs it only for the log lines, so without a sink its link is not read at all.
        PathBuffer path;
        path[0] = '\0';
        const bool logged = logWanted();
        if (logged) {
            fd2filename(event->fd, path);
        }
        record.num = ++m_eventNumber;
        if (logged) {
            logDebug(MSGFMT("[RT][SER] [%s] num = %lld,  File %s mask=0x%llx pid=%d",
                            kind == Kind::Permission ? "FAN_OPEN_PERM" : "FAN_CLOSE_WRITE",
                            static_cast<long long>(record.num), path.data(),
                            static_cast<unsigned long long>(event->mask), event->pid));
        }
        if (isReponseReadyNow(parentPid, ownPid, event)) {
            handedOver = true;
            m_drvr.responseSender().writeResponse(record, path.data());
            return;
        }
        if (!logged) {
            fd2filename(event->fd, path);
        }
        count(kind == Kind::Permission ? m_readStat : m_writeStat, path.data());
        m_drvr.scanProcessor().push(record, path.data());
        handedOver = true;
    } catch (...) {
        // A throwing bypass callback or a failed allocation: the opener must not be left waiting.
        if (!handedOver) {
            m_drvr.responseSender().writeResponse(record);
        }
        logError(MSGFMT("[RT][SER] num = %lld - event handling failed, answered as allowed",
                        static_cast<long long>(record.num)));
    }
}

void SystemEventsReaderThread::count(PathCounts& counts, const char* path) {
    const auto it = counts.find(std::string_view(path));
    if (it != counts.end()) {
        ++it->second;
    } else {
        counts.emplace(path, 1u);
    }
}

void SystemEventsReaderThread::reportOtherEvent(const fanotify_event_metadata* event) {
    try {
        PathBuffer path;
        fd2filename(event->fd, path);
        logWarning(MSGFMT("[RT][SER] [%s] File %s mask=0x%llx pid=%d", otherEventNames(event->mask).c_str(),
                          path.data(), static_cast<unsigned long long>(event->mask), event->pid));
    } catch (...) {
        // No memory for the names text: the line is lost, the descriptor is still closed.
    }
    ::close(event->fd);
}

bool SystemEventsReaderThread::isReponseReadyNow(int parentPid, int ownPid, const fanotify_event_metadata* event) {
    if (event->pid == ownPid || event->pid == parentPid) {
        logDebug("[RT][SER] tvlagent event, always allow");
        return true;
    }
    // A gone process is exempt only from waiting: the opener of a permission event is blocked
    // until it is answered, so it is almost never gone. A close-write, though, often comes from
    // a short-lived writer that has just exited, and its file must still be scanned.
    const ProcessOrigin origin = processOrigin(event->pid);
    if (origin == ProcessOrigin::Product || (origin == ProcessOrigin::Gone && (event->mask & FAN_OPEN_PERM))) {
        RT_LOG_DEBUG("[RT][SER] QVS process %d", event->pid);
        return true;
    }
    return m_drvr.client().isScanBypassed();
}

bool SystemEventsReaderThread::isVexLinuxProcess(int pid) const {
    return processOrigin(pid) != ProcessOrigin::Other;
}

SystemEventsReaderThread::ProcessOrigin SystemEventsReaderThread::processOrigin(int pid) const {
    // Told by what the process runs, not by the argv[0] it chose for itself.
    char link[32];
    std::snprintf(link, sizeof(link), "/proc/%d/exe", pid);
    PathBuffer exe;
    const ssize_t length = readlink(link, exe.data(), exe.size() - 1);
    if (length <= 0) {
        // Gone, or a kernel thread (which runs no executable); any other failure is no sign.
        return errno == ENOENT || errno == ESRCH ? ProcessOrigin::Gone : ProcessOrigin::Other;
    }
    exe[static_cast<size_t>(length)] = '\0';
    return std::strncmp(exe.data(), m_productExePrefix.c_str(), m_productExePrefix.size()) == 0 ? ProcessOrigin::Product
                                                                                                : ProcessOrigin::Other;
}

void SystemEventsReaderThread::logStatistics() {
    logDebug("[RT][SER] ==================Access Read Stat=============================================");
    for (const auto& [path, count] : m_readStat) {
        RT_LOG_DEBUG("- %s\t:%u", path.c_str(), count);
    }
    logDebug("[RT][SER] ==================Access Write Stat=============================================");
    for (const auto& [path, count] : m_writeStat) {
        RT_LOG_DEBUG("- %s\t:%u", path.c_str(), count);
    }
}

}  // namespace realtime
