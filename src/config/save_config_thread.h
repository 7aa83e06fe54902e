// SaveConfigThread: writes the settings file in the background whenever a setter asks for it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "common/base_thread.h"

class Config;

// A request that arrives while a write runs is kept (one more write follows), and a stop
// request is never lost: both flags change under m_mutex, which the thread releases while it
// waits and while it writes, so saveNow() never waits for a write.
class SaveConfigThread : public runnable::IBaseThread {
public:
    explicit SaveConfigThread(Config& owner);
    ~SaveConfigThread() override;

    // Asks for one write of the whole file.
    void saveNow();
    // Ends the thread after one more write, so that whatever was set before the stop (also
    // with save=false, or while a write ran) reaches the file. Returns at once.
    void stopThread();

protected:
    bool run() override;

private:
    Config& m_owner;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_pending = false;
    bool m_stopping = false;
};
