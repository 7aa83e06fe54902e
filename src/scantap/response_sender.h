// realtime::ResponseSender: where every file event ends. It answers a permission event on the
// fanotify group and always closes the event's descriptor.
#pragma once

#include <atomic>

#include "scantap/fanotify_event.h"

namespace realtime {

class RealTimeDrvrImp;

class ResponseSender {
public:
    explicit ResponseSender(RealTimeDrvrImp& drvr) : m_drvr(drvr) {}

    // Never throws: a failure to log or to answer still closes the descriptor.
    void writeResponse(const FanotifyEvent& event) noexcept;
    // The same, for a caller that has just resolved the event's path (the descriptor's link):
    // the log line uses it instead of reading the link again. An empty path is looked up anew.
    void writeResponse(const FanotifyEvent& event, const char* resolvedPath) noexcept;

    // The reader counts each event it takes on; writeResponse counts it off when it closes the
    // event's descriptor. The difference is how many descriptors the library holds for events.
    void eventTaken() noexcept { m_held.fetch_add(1, std::memory_order_relaxed); }
    int heldEvents() const noexcept { return m_held.load(std::memory_order_relaxed); }

private:
    RealTimeDrvrImp& m_drvr;
    std::atomic<int> m_held{0};
};

}  // namespace realtime
