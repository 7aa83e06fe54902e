// The worker thread base: start, naming, join and the thread's entry.
#include "scantap/vex_base_thread.h"

#include <pthread.h>

VexBaseThread::~VexBaseThread() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_thread && m_thread->joinable()) {
        m_thread->detach();
    }
}

void VexBaseThread::start(bool join) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_isRunning.load()) {
            return;
        }
        m_isRunning.store(true);
        if (m_thread && m_thread->joinable()) {
            m_thread->detach();  // a finished thread that nobody joined
        }
        try {
            m_thread = std::make_unique<std::thread>([this] { _run(); });
        } catch (...) {
            // Nothing runs, so the object must stay startable.
            m_isRunning.store(false);
            throw;
        }
    }
    if (join) {
        this->join();
    }
}

void VexBaseThread::setName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_name = name;
    applyName();
}

void VexBaseThread::applyName() {
    // Only a thread this object still holds has a handle to name. (A joined one has none, and
    // naming the calling thread in its place renamed whoever called setName.)
    if (!m_thread || !m_thread->joinable() || m_name.empty()) {
        return;
    }
    // Linux takes at most 15 characters; a longer name is refused and the thread keeps the one
    // it inherited. The result is ignored on purpose.
    pthread_setname_np(m_thread->native_handle(), m_name.c_str());
}

void VexBaseThread::join() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (!m_thread || !m_thread->joinable()) {
        return;
    }
    if (m_thread->get_id() == std::this_thread::get_id()) {
        return;  // a thread cannot wait for itself
    }
    std::thread* thread = m_thread.get();
    lock.unlock();
    thread->join();
}

void VexBaseThread::_run() {
    try {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);  // start() has stored m_thread
            applyName();
        }
        run();
    } catch (...) {
        // Dropped: a failing body ends only this thread. The library's loops catch per event, so
        // nothing they hold is left unanswered.
    }
    m_isRunning.store(false);
}
