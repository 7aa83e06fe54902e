// The worker thread's loop and its task bits.
#include "worker_thread.h"

#include <exception>
#include <vector>

#include "common/logger.h"

namespace {
// Runs registered tasks on one thread, which sleeps on a condition variable until a bit is
// signalled, a due time passes or a stop is asked for. Signal and SignalAfter only change bit
// masks under m_taskMutex and notify; worker() turns the masks into a list of tasks and runs it
// with the mutex released. The limit of 64 follows from the mask being a uint64_t with one bit per
// task.
constexpr size_t kMaxTasks = 64;
}

void CWorkerThread::Start() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Only the timer is cleared: bits signalled before the start stay set, and the new thread
        // serves them on its first pass.
        m_timerBits = 0;
    }
    m_stop = false;
    m_workerThread = std::make_unique<std::thread>(&CWorkerThread::worker, this);
}

void CWorkerThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Set under the mutex although it is atomic. Otherwise the worker could read false, miss
        // the notify and then wait, and the join below would hang.
        m_stop = true;
    }
    m_taskCondition.notify_one();
    if (!m_workerThread) {
        return;
    }
    if (m_workerThread->get_id() == std::this_thread::get_id()) {
        return;  // a task stopping its own worker: the loop ends after it, the owner joins later
    }
    if (m_workerThread->joinable()) {
        m_workerThread->join();
    }
    m_workerThread.reset();
}

uint64_t CWorkerThread::AddTask(std::function<void()> task) {
    uint64_t bit = 0;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (m_tasks.size() >= kMaxTasks) {
            TVL_LOG_ERROR("[CWorkerThread::AddTask] Error: the worker holds " << kMaxTasks << " tasks already");
            return 0;
        }
        // The third task gets 1 << 2 = 4. Tasks are only appended, so a bit is not reused.
        bit = uint64_t{1} << m_tasks.size();
        m_tasks.emplace_back(bit, std::move(task));
    }
    m_taskCondition.notify_one();
    return bit;
}

void CWorkerThread::Signal(uint64_t bits) {
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (bits == 0) {
            const size_t n = m_tasks.size();
            // Three tasks give (1 << 3) - 1 = 0b111. With 64 tasks the shift would be undefined,
            // hence the separate all-ones value.
            m_signalledBits = n >= kMaxTasks ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        } else {
            m_signalledBits |= bits;
        }
    }
    m_taskCondition.notify_one();
}

void CWorkerThread::SignalAfter(uint64_t bits, std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        const auto due = std::chrono::steady_clock::now() + delay;
        // One due time serves all timer bits: a delay of 500 ms followed by one of 100 ms makes
        // both run after 100 ms.
        if (m_timerBits == 0 || due < m_timerDue) {
            m_timerDue = due;
        }
        m_timerBits |= bits;
    }
    m_taskCondition.notify_one();
}

void CWorkerThread::worker() {
    while (true) {
        // Holds copies, so that tasks run without the mutex and may themselves call Signal or
        // AddTask.
        std::vector<std::function<void()>> due;
        {
            std::unique_lock<std::mutex> lock(m_taskMutex);
            // Looping over the wait also absorbs spurious wake-ups and picks up a due time that
            // was moved forward.
            while (!m_stop && m_signalledBits == 0) {
                if (m_timerBits == 0) {
                    m_taskCondition.wait(lock);
                } else if (m_taskCondition.wait_until(lock, m_timerDue) == std::cv_status::timeout ||
                           std::chrono::steady_clock::now() >= m_timerDue) {
                    m_signalledBits |= m_timerBits;
                    m_timerBits = 0;
                }
            }
            if (m_signalledBits == 0) {
                return;  // stopped while nothing was pending
            }
            for (const auto& [bit, task] : m_tasks) {
                if (m_signalledBits & bit) {
                    due.push_back(task);
                }
            }
            m_timerBits &= ~m_signalledBits;  // a task due now needs no later run
            m_signalledBits = 0;              // bits of no registered task are dropped
        }
        // A task's failure must not end the thread (and with it the process).
        for (const auto& task : due) {
            try {
                task();
            } catch (const std::exception& e) {
                TVL_LOG_ERROR("[CWorkerThread::worker] Error: a task failed: " << e.what());
            } catch (...) {
                TVL_LOG_ERROR("[CWorkerThread::worker] Error: a task failed");
            }
        }
        if (m_stop) {
            return;  // what was signalled while the tasks ran is not served
        }
    }
}
