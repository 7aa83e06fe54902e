// realtime::NotifyEventsQueue: hands events from the reader thread to the scan-event processor.
// One producer, one consumer; the consumer takes the whole queue at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

#include "scantap/fanotify_event.h"

namespace realtime {

class NotifyEventsQueue {
public:
    void push(const FanotifyEvent& event);
    // Turns waiting on: a consumer that finds the queue empty blocks until push or unlockOnWait.
    void lockOnWait();
    // Turns waiting off and wakes the consumer; it can no longer block.
    void unlockOnWait();
    bool isWaiting() const { return m_waitFlag.load(); }
    // Takes every queued event, in push order; blocks while waiting is on and nothing is queued.
    std::list<FanotifyEvent> waitPopAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::list<FanotifyEvent> m_events;
    std::atomic<bool> m_waitFlag{false};
    std::atomic<bool> m_hasEvents{false};  // m_events is not empty; read without the lock
};

}  // namespace realtime
