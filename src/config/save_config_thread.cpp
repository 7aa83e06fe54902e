// The background writer of the settings file.
#include "config/save_config_thread.h"

#include "config/config.h"

SaveConfigThread::SaveConfigThread(Config& owner) : m_owner(owner) {}

SaveConfigThread::~SaveConfigThread() {
    // The base's own stop would end the thread before run() had seen a last request; the stop
    // flag here always reaches run(), which then returns false and ends the thread.
    stopThread();
    join();
}

void SaveConfigThread::saveNow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = true;
    m_condition.notify_all();
}

void SaveConfigThread::stopThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_pending = true;  // the last write
    m_condition.notify_all();
}

bool SaveConfigThread::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_condition.wait(lock, [this] { return m_pending || m_stopping; });
        m_pending = false;
        lock.unlock();
        m_owner.write();
        lock.lock();
        if (m_stopping && !m_pending) {
            return false;
        }
    }
}
