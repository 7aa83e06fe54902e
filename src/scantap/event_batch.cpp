// A reusable run of handed-over events and their paths.
#include "scantap/event_batch.h"

#include <cstring>

namespace realtime {

namespace {
// Past these a batch's storage is given back when it is cleared: about the memory of a few
// hundred typical events.
constexpr std::size_t KEPT_EVENTS = 1024;
constexpr std::size_t KEPT_PATH_BYTES = 256 * 1024;
}  // namespace

void EventBatch::add(const FanotifyEvent& event, const char* path) {
    const std::size_t pathsBefore = m_paths.size();
    std::size_t start = UNRESOLVED;
    if (path != nullptr) {
        start = pathsBefore;
        m_paths.append(path, std::strlen(path) + 1);
    }
    try {
        m_pathStarts.push_back(start);
        try {
            m_events.push_back(event);
        } catch (...) {
            m_pathStarts.pop_back();
            throw;
        }
    } catch (...) {
        m_paths.resize(pathsBefore);
        throw;
    }
}

void EventBatch::clear() noexcept {
    if (m_events.capacity() > KEPT_EVENTS || m_paths.capacity() > KEPT_PATH_BYTES) {
        std::vector<FanotifyEvent>().swap(m_events);
        std::vector<std::size_t>().swap(m_pathStarts);
        std::string().swap(m_paths);
        return;
    }
    m_events.clear();
    m_pathStarts.clear();
    m_paths.clear();
}

}  // namespace realtime
