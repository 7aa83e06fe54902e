// The notify queue between the reader and the scan-event processor.
#include "scantap/notify_events_queue.h"

namespace realtime {

void NotifyEventsQueue::push(const FanotifyEvent& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    m_cond.notify_one();
}

void NotifyEventsQueue::lockOnWait() {
    m_waitFlag.store(true);
}

void NotifyEventsQueue::unlockOnWait() {
    {
        // Under the mutex, so a consumer between its test and its wait cannot miss the change.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waitFlag.store(false);
    }
    m_cond.notify_one();
}

std::list<FanotifyEvent> NotifyEventsQueue::waitPopAll() {
    std::list<FanotifyEvent> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_waitFlag.load() || !m_events.empty(); });
    batch.swap(m_events);
    return batch;
}

}  // namespace realtime
