// The notify queue between the reader and the scan-event processor.
#include "scantap/notify_events_queue.h"

#include <chrono>
#include <thread>

namespace realtime {

namespace {
// About what the consumer's sleep and the producer's wake-up cost the two threads together on a
// virtual machine (less on bare metal): a look for the next event that finds one within this
// costs less than the sleep it spares.
constexpr auto LOOK_BEFORE_SLEEP = std::chrono::microseconds(30);

// Tells the processor that this is a spin wait, where it has a hint for that.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    std::this_thread::yield();
#endif
}
}  // namespace

void NotifyEventsQueue::push(const FanotifyEvent& event, const char* path) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.add(event, path);
        m_hasEvents.store(true, std::memory_order_release);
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
    using Clock = std::chrono::steady_clock;
    // A short look for the next event spares the sleep and wake-up when events come close
    // together, as in a run of opens. It is made only while the last wait was that short: opens
    // far apart, the common case, cost no spin at all, and a look that finds nothing costs at
    // most one bounded spin before sleeping becomes the rule again.
    if (m_lookBeforeSleep.load(std::memory_order_relaxed) && m_waitFlag.load() &&
        !m_hasEvents.load(std::memory_order_acquire)) {
        const auto until = Clock::now() + LOOK_BEFORE_SLEEP;
        while (!m_hasEvents.load(std::memory_order_acquire) && m_waitFlag.load() && Clock::now() < until) {
            cpuRelax();
        }
        m_lookBeforeSleep.store(m_hasEvents.load(std::memory_order_acquire), std::memory_order_relaxed);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waitFlag.load() && m_events.empty()) {
        const auto asleep = Clock::now();
        m_cond.wait(lock, [this] { return !m_waitFlag.load() || !m_events.empty(); });
        m_lookBeforeSleep.store(Clock::now() - asleep < LOOK_BEFORE_SLEEP, std::memory_order_relaxed);
    }
    m_events.swap(batch);
    m_hasEvents.store(false, std::memory_order_relaxed);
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
