// realtime::PendingEvents: permission events parked under their path until the host's verdict
// for that exact path arrives, or until the processor stops.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "scantap/fanotify_event.h"

namespace realtime {

class PendingEvents {
public:
    // Parks the event after those already parked under the path; returns whether there were any.
    bool insertEvent(const std::string& path, const FanotifyEvent& event);
    // Takes every event parked under exactly this path, in parking order.
    std::list<FanotifyEvent> popEvents(const std::string& path);
    // Takes every parked event: paths ascending, parking order within a path.
    std::list<FanotifyEvent> popAllEvents();
    // How many events are parked.
    size_t size();
    // Hands every parked event to answer (paths ascending, parking order within a path) and
    // empties the table. It allocates nothing, so the deny at stop cannot fail for want of
    // memory; answer must not throw or use this table.
    template <typename Answer>
    void drainAll(Answer&& answer) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_events) {
            answer(entry.second);
        }
        m_events.clear();
    }
    // Takes back the one event with this number if it is still parked under the path.
    bool takeEvent(const std::string& path, int64_t num, FanotifyEvent& out);

private:
    std::mutex m_mutex;
    std::multimap<std::string, FanotifyEvent> m_events;
};

}  // namespace realtime
