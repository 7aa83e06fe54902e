// The notify queue between the reader and the scan-event processor.
#include "scantap/notify_events_queue.h"

#include <chrono>
#include <thread>

namespace realtime {

namespace {
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(50);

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

void NotifyEventsQueue::push(const FanotifyEvent& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_hasEvents.store(true, std::memory_order_release);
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
    // Opens tend to come in runs: look for the next event briefly before going to sleep, which
    // spares each event of a run the wake-up of this thread. The look is bounded and cheap.
    if (m_waitFlag.load() && !m_hasEvents.load(std::memory_order_acquire)) {
        const auto until = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
        while (!m_hasEvents.load(std::memory_order_acquire) && m_waitFlag.load() &&
               std::chrono::steady_clock::now() < until) {
            cpuRelax();
        }
    }
    std::list<FanotifyEvent> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_waitFlag.load() || !m_events.empty(); });
    batch.swap(m_events);
    m_hasEvents.store(false, std::memory_order_relaxed);
    return batch;
}

}  // namespace realtime
