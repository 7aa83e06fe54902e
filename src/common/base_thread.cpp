// The thread base's loop, start, stop and join.
#include "base_thread.h"

#include <chrono>
#include <exception>

#include "logger.h"
#include "thread_ids.h"

namespace runnable {

IBaseThread::IBaseThread() { setName(generateId("")); }

IBaseThread::~IBaseThread() {
    stopAndJoin();
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (m_thread && m_thread->joinable()) {
        // Only reached when the last owner lets go of the object on its own thread.
        m_thread->detach();
    }
    delete m_thread;
    m_thread = nullptr;
}

void IBaseThread::start() {
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_thread) {
            m_state.store(State::Running);
            try {
                m_thread = new std::thread(&IBaseThread::threadFunc, this);
            } catch (const std::exception& e) {
                m_state.store(State::NotStarted);
                TVL_LOG_ERROR("[IBaseThread::start] Couldn't create thread " << name() << ": " << e.what());
            }
        }
    }
    m_wake.notify_one();
}

void IBaseThread::stop() {
    m_stop.store(true);
    m_wake.notify_one();
}

void IBaseThread::join() {
    if (m_threadId.load() == std::this_thread::get_id()) {
        return;  // a thread cannot wait for itself
    }
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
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
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_name;
}

void IBaseThread::setName(const std::string& name) {
    if (name.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_name = name;
}

void IBaseThread::threadFunc() {
    m_threadId.store(std::this_thread::get_id());
    m_running.store(true);
    try {
        while (!m_stop.load()) {
            std::unique_lock<std::mutex> lock(m_runMutex);
            // Steady clock: setting the wall clock back must not stall the thread.
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            if (!run()) {
                break;
            }
        }
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[IBaseThread::threadFunc] Thread " << name() << " ended by an exception: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[IBaseThread::threadFunc] Thread " << name() << " ended by an unknown exception");
    }
    m_running.store(false);
    m_state.store(State::Finished);
}

}  // namespace runnable
