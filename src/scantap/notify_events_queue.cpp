// The notify queue between the reader and the scan-event processor.
#include "scantap/notify_events_queue.h"

namespace realtime {

void NotifyEventsQueue::push(const FanotifyEvent& event, const char* path) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.add(event, path);
    }
    // Costs no system call while the consumer is busy with a batch rather than waiting.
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

void NotifyEventsQueue::waitTakeAll(EventBatch& batch) {
    batch.clear();
    // The consumer sleeps as soon as the queue is empty. A spin before sleeping would burn CPU
    // after every open that is not followed by another at once, the common case, and measured no
    // cheaper than the wake-up it spares even for opens back to back.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_waitFlag.load() || !m_events.empty(); });
    m_events.swap(batch);
}

std::list<FanotifyEvent> NotifyEventsQueue::waitPopAll() {
    EventBatch batch;
    waitTakeAll(batch);
    std::list<FanotifyEvent> events;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        events.push_back(batch.event(i));
    }
    return events;
}

}  // namespace realtime
