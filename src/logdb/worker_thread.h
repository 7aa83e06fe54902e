// CWorkerThread: one thread that runs registered tasks when their bits are signalled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    ~CWorkerThread() { Stop(); }

    // Starts a new thread; a thread started before is stopped and joined first.
    void Start();
    // Ends the thread and joins it. Tasks whose bits are pending when it is asked to stop run once
    // more; bits signalled while tasks run are not served. From a task itself it only asks.
    void Stop();
    // Registers a task; its bit is 1 << (number of tasks before it). Tasks stay across stops.
    // A worker holds at most 64 tasks: a further one is refused with the bit 0 and never runs.
    uint64_t AddTask(std::function<void()> task);
    // Marks tasks to run; 0 marks every registered task.
    void Signal(uint64_t bits);
    // Marks tasks to run once `delay` has passed, unless they ran before; an earlier due time
    // already set stays. A stop drops what is not yet due, and Start begins without a due time.
    void SignalAfter(uint64_t bits, std::chrono::milliseconds delay);

    // Whether a thread was started and not yet joined (for the owner's thread).
    bool IsRunning() const { return m_workerThread != nullptr; }

private:
    void worker();

    std::atomic<bool> m_stop{false};
    uint64_t m_signalledBits = 0;
    uint64_t m_timerBits = 0;  // marked at m_timerDue; guarded by m_taskMutex
    std::chrono::steady_clock::time_point m_timerDue;
    std::mutex m_taskMutex;
    std::condition_variable m_taskCondition;
    std::unique_ptr<std::thread> m_workerThread;
    std::list<std::pair<uint64_t, std::function<void()>>> m_tasks;
};
