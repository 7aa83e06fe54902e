// realtime::EventBatch: a run of handed-over events, each with the path its reader resolved.
// It is cleared and filled again rather than made anew, so once it has grown to the usual size
// handing an event over allocates nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scantap/fanotify_event.h"

namespace realtime {

class EventBatch {
public:
    // Appends the event with its path; a null path means that it was not resolved. All or
    // nothing: when memory runs out it throws and the batch is as it was.
    void add(const FanotifyEvent& event, const char* path);
    // Empties the batch. The storage is kept for the next run unless an unusual burst made it
    // large, so a burst's memory is not held for the library's whole life.
    void clear() noexcept;

    bool empty() const noexcept { return m_events.empty(); }
    std::size_t size() const noexcept { return m_events.size(); }
    FanotifyEvent& event(std::size_t i) { return m_events[i]; }
    // The path resolved for the i-th event, or null when none was. Valid until the next add.
    const char* path(std::size_t i) const noexcept {
        return m_pathStarts[i] == UNRESOLVED ? nullptr : m_paths.data() + m_pathStarts[i];
    }

    void swap(EventBatch& other) noexcept {
        m_events.swap(other.m_events);
        m_pathStarts.swap(other.m_pathStarts);
        m_paths.swap(other.m_paths);
    }

private:
    static constexpr std::size_t UNRESOLVED = static_cast<std::size_t>(-1);

    std::vector<FanotifyEvent> m_events;
    std::vector<std::size_t> m_pathStarts;  // where each event's path begins in m_paths
    std::string m_paths;                    // the paths, each with its terminator
};

}  // namespace realtime
