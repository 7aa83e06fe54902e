// realtime::ScanEventsProcessorThread: decides about the file events that the reader hands over.
// For each event it asks the host, in a fixed order, whether the file is quarantined, excluded
// or infected; it answers at once, or parks an infected file's event until the host's verdict
// for that path arrives. At stop it denies every event still parked.
#pragma once

#include <list>
#include <string>

#include "scantap/event_batch.h"
#include "scantap/fanotify_event.h"
#include "scantap/fd_path.h"
#include "scantap/notify_events_queue.h"
#include "scantap/pending_events.h"
#include "scantap/realtime_drvr.h"
#include "scantap/vex_base_thread.h"

namespace realtime {

class RealTimeDrvrImp;

class ScanEventsProcessorThread : public VexBaseThread {
public:
    explicit ScanEventsProcessorThread(RealTimeDrvrImp& drvr);
    ~ScanEventsProcessorThread() override;

    // Arms the queue's wait, then starts the thread without waiting for it.
    void start();
    // Releases the queue's wait: the thread takes a final batch, drains the parked events, ends.
    void stop();

    // Used by the reader to hand events over, with the path it resolved (null: resolved here).
    void push(const FanotifyEvent& event, const char* path = nullptr) { m_queue.push(event, path); }
    // Used by the driver's reply: every event parked under exactly this path, in parking order.
    std::list<FanotifyEvent> popPendingEvents(const std::string& path);

protected:
    void run() override;

private:
    template <std::size_t N>
    void processEvents(std::array<char, N>& buffer);
    // The decision for one event whose file was found at path: true to answer it now with its
    // response, false once parked.
    bool processEvent(FanotifyEvent& event, const char* path);
    void processPendingEvents();
    void askForVerdict(const FanotifyEvent& event, const char* path, ClientFileInfo* info);

    RealTimeDrvrImp& m_drvr;
    NotifyEventsQueue m_queue;
    PendingEvents m_pending;
    EventBatch m_batch;  // the batch being worked through, reused for every batch
    const bool m_flushOnStop = true;
};

}  // namespace realtime
