// realtime::NotifyEventsQueue: hands events from the reader thread to the scan-event processor.
// One producer, one consumer; the consumer takes the whole queue at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

#include "scantap/event_batch.h"
#include "scantap/fanotify_event.h"

namespace realtime {

class NotifyEventsQueue {
public:
    // Queues the event with the path its caller resolved, if any (null: the consumer resolves
    // it). Throws, leaving the queue as it was, only when memory runs out.
    void push(const FanotifyEvent& event, const char* path = nullptr);
    // Turns waiting on: a consumer that finds the queue empty blocks until push or unlockOnWait.
    void lockOnWait();
    // Turns waiting off and wakes the consumer; it can no longer block.
    void unlockOnWait();
    bool isWaiting() const { return m_waitFlag.load(); }
    // Takes every queued event, in push order; blocks while waiting is on and nothing is queued.
    std::list<FanotifyEvent> waitPopAll();
    // The same into the consumer's own batch, which is cleared first: the queue and the consumer
    // trade batches, so neither allocates once both have grown to the usual size.
    void waitTakeAll(EventBatch& batch);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    EventBatch m_events;
    std::atomic<bool> m_waitFlag{false};
};

}  // namespace realtime
