// realtime::SystemEventsReaderThread: takes the kernel's fanotify events off the group. After a
// start-up delay it creates the group and marks the watched mounts, then reads events in
// batches. Events of the host, its parent and the product's own processes, and every event
// while the host bypasses scanning, are answered on the spot; the rest go to the scan-event
// processor. It counts per path what it sends on and logs the counts when it stops.
#pragma once

#include <linux/fanotify.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "scantap/vex_base_thread.h"

namespace realtime {

// Hands each complete event record of `length` bytes read from the group to `handle`, in order;
// the walk ends at the first record that does not fit in what is left.
void walkEventBuffer(const fanotify_event_metadata* events, int length,
                     const std::function<void(const fanotify_event_metadata&)>& handle);

class RealTimeDrvrImp;

class SystemEventsReaderThread : public VexBaseThread {
public:
    explicit SystemEventsReaderThread(RealTimeDrvrImp& drvr);
    ~SystemEventsReaderThread() override;

    // Sets the read flag and starts the thread without waiting for it.
    void start();
    // Clears the read flag; the loop notices it within one poll time-out.
    void stop() { m_isReading.store(false); }

    // Walks one batch of length bytes read from the group.
    void handleFanotifyEvent(int parentPid, int ownPid, int length, const fanotify_event_metadata* events);
    // Whether pid runs one of the product's own executables (or is gone).
    bool isVexLinuxProcess(int pid) const;

    enum class ProcessOrigin { Product, Gone, Other };
    // What the process runs: a product executable, nothing any more, or something else.
    ProcessOrigin processOrigin(int pid) const;

protected:
    void run() override;

private:
    enum class Kind { Permission, CloseWrite };

    void handlePermissionEvent(int parentPid, int ownPid, const fanotify_event_metadata* event);
    void handleCloseOnWriteEvent(int parentPid, int ownPid, const fanotify_event_metadata* event);
    void handleFileEvent(Kind kind, int parentPid, int ownPid, const fanotify_event_metadata* event);
    void reportOtherEvent(const fanotify_event_metadata* event);
    bool isReponseReadyNow(int parentPid, int ownPid, const fanotify_event_metadata* event);
    // The read loop; returns when stopped or when the group had to be closed.
    void readEvents(int fd);
    void logStatistics();
    // How many events may be read now without the process running out of descriptors: the
    // limit, less a margin for the host, the host's own descriptors and the events held.
    long eventsReadableNow();
    void countHostDescriptors();

    RealTimeDrvrImp& m_drvr;
    // Executables below this folder are the product's own ("/opt/TARVEL/").
    const std::string m_productExePrefix;
    std::atomic<bool> m_isReading{false};
    std::atomic<int64_t> m_eventNumber{0};
    long m_hostDescriptors = 0;                                           // what the host held at the last count
    using PathCounts = std::map<std::string, unsigned int, std::less<>>;  // looked up without a copy

    void count(PathCounts& counts, const char* path);

    PathCounts m_readStat;
    PathCounts m_writeStat;
};

}  // namespace realtime
