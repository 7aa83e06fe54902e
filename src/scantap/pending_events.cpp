// The table of parked permission events.
#include "scantap/pending_events.h"

namespace realtime {

bool PendingEvents::insertEvent(const std::string& path, const FanotifyEvent& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the insertion, since afterwards the new event would be found as well and the
    // answer would be true every time.
    const bool alreadyParked = m_events.count(path) != 0;
    // A multimap inserts an equal key after the ones already there.
    m_events.emplace(path, event);
    return alreadyParked;
}

std::list<FanotifyEvent> PendingEvents::popEvents(const std::string& path) {
    std::list<FanotifyEvent> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    // For a path with nothing parked the range is empty, so the loop and the erase do nothing and
    // the list comes back empty.
    const auto range = m_events.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        taken.push_back(it->second);
    }
    // Erased only after every copy succeeded: if memory runs out above, the events stay parked,
    // which the driver's reply() relies on.
    m_events.erase(range.first, range.second);
    return taken;
}

std::list<FanotifyEvent> PendingEvents::popAllEvents() {
    std::list<FanotifyEvent> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_events) {
        taken.push_back(entry.second);
    }
    m_events.clear();
    return taken;
}

size_t PendingEvents::size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

bool PendingEvents::takeEvent(const std::string& path, int64_t num, FanotifyEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto range = m_events.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        // The number picks one event among several under the same path: taking 7 from 5, 7, 9
        // leaves 5 and 9 in order.
        if (it->second.num == num) {
            out = it->second;
            m_events.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace realtime
