// realtime::RealTimeDrvrImp: the driver the host sees as IRealTimeDrvr. It owns the fanotify
// group and the worker threads, starts and stops them in a fixed order, and answers the parked
// opens of a path when the host's verdict arrives.
#pragma once

#include <atomic>
#include <shared_mutex>

#include "scantap/fanotify_system.h"
#include "scantap/mount_events_processor.h"
#include "scantap/mount_points.h"
#include "scantap/realtime_drvr.h"
#include "scantap/response_sender.h"
#include "scantap/scan_events_processor.h"
#include "scantap/system_events_reader.h"

namespace realtime {

class RealTimeDrvrImp : public IRealTimeDrvr {
public:
    explicit RealTimeDrvrImp(IRealTimeDrvClient& client);
    // Runs deinit first when the host did not, so no thread outlives the driver and the group
    // is never left open and marked.
    ~RealTimeDrvrImp() override;
    RealTimeDrvrImp(const RealTimeDrvrImp&) = delete;
    RealTimeDrvrImp& operator=(const RealTimeDrvrImp&) = delete;

    int init() override;
    int deinit() override;
    void reply(const char* path, EnReply answer) override;
    int initTrusted() override { return 0; }
    int deinitTrusted() override { return 0; }

    // The parts lent to the worker threads.
    IRealTimeDrvClient& client() { return m_client; }
    FanotifySystem& fanotify() { return m_fanotify; }
    MountPoints& mountPoints() { return m_mountPoints; }
    SystemEventsReaderThread& eventsReader() { return m_eventsReader; }
    ResponseSender& responseSender() { return m_responseSender; }
    ScanEventsProcessorThread& scanProcessor() { return m_scanProcessor; }
    bool isRunning() const { return m_running.load(); }

private:
    friend class DriverTestAccess;  // lets unit tests run the processor alone

    IRealTimeDrvClient& m_client;
    FanotifySystem m_fanotify;
    MountPoints m_mountPoints;
    SystemEventsReaderThread m_eventsReader;
    ResponseSender m_responseSender;
    ScanEventsProcessorThread m_scanProcessor;
    MountEventsProcessorThread m_mountWatcher;
    std::atomic<bool> m_running{false};
    // Held shared by every reply from its running check until its last answer is written, and
    // exclusively by deinit to clear m_running: deinit cannot close the group under a reply
    // that has taken its events (their answers would fail and the kernel would allow the opens).
    std::shared_mutex m_replyGuard;
};

}  // namespace realtime
