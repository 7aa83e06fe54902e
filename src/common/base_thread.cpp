// The thread base's loop, start, stop and join.
#include "base_thread.h"

#include <chrono>
#include <exception>

#include "logger.h"
#include "thread_ids.h"

namespace runnable {

// Calls a derived class's run() over and over on one thread, paced by a condition variable.
// start() creates the thread, which loops in threadFunc() until run() returns false, an exception
// escapes or stop() has set its flag; join() waits for that end. Flags, name and wake-up live in a
// block both sides hold, so the loop can outlive the object. Once a thread was created, later
// calls of start() only notify.
IBaseThread::IBaseThread() : m_shared(std::make_shared<Shared>()) {
    setName(generateId(""));
}

IBaseThread::~IBaseThread() {
    stopAndJoin();
    m_shared->destroyed.store(true);
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (m_thread && m_thread->joinable()) {
        // Only reached when the last owner lets go of the object on its own thread: the thread
        // ends on its shared block once run() returns.
        m_thread->detach();
    }
    // Joined or detached by now; deleting a joinable std::thread would end the process.
    delete m_thread;
    m_thread = nullptr;
}

void IBaseThread::start() {
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_thread) {
            // Set before the thread exists, or a thread that ends at once could have its Finished
            // overwritten.
            m_shared->state.store(State::Running);
            try {
                m_thread = new std::thread(&IBaseThread::threadFunc, this, m_shared);
            } catch (const std::exception& e) {
                // m_thread is still null here, so a later start() tries again.
                m_shared->state.store(State::NotStarted);
                TVL_LOG_ERROR("[IBaseThread::start] Couldn't create thread " << name() << ": " << e.what());
            }
        }
    }
    m_shared->wake.notify_one();
}

void IBaseThread::stop() {
    m_shared->stop.store(true);
    m_shared->wake.notify_one();
}

void IBaseThread::join() {
    if (m_shared->threadId.load() == std::this_thread::get_id()) {
        return;  // a thread cannot wait for itself
    }
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        // Copied so that the wait below does not hold m_startMutex and block start().
        thread = m_thread;
    }
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (thread && thread->joinable()) {
        thread->join();
    }
}

void IBaseThread::stopAndJoin() {
    stop();
    join();
}

std::string IBaseThread::name() const {
    std::lock_guard<std::mutex> lock(m_shared->nameMutex);
    return m_shared->name;
}

void IBaseThread::setName(const std::string& name) {
    if (name.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_shared->nameMutex);
    m_shared->name = name;
}

void IBaseThread::threadFunc(IBaseThread* self, std::shared_ptr<Shared> shared) {
    shared->threadId.store(std::this_thread::get_id());
    shared->running.store(true);
    auto threadName = [&shared] {
        std::lock_guard<std::mutex> lock(shared->nameMutex);
        return shared->name;
    };
    try {
        // A stop set during the wait still gets one more run(), as the flag is read only here.
        while (!shared->stop.load()) {
            std::unique_lock<std::mutex> lock(shared->runMutex);
            // Steady clock: setting the wall clock back must not stall the thread.
            shared->wake.wait_for(lock, std::chrono::milliseconds(10));
            // Order matters: run() may free self, so only the shared block is asked afterwards.
            if (!self->run() || shared->destroyed.load()) {
                break;
            }
        }
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[IBaseThread::threadFunc] Thread " << threadName() << " ended by an exception: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[IBaseThread::threadFunc] Thread " << threadName() << " ended by an unknown exception");
    }
    shared->running.store(false);
    shared->state.store(State::Finished);
}

}  // namespace runnable
