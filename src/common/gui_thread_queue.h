// syncobject::GuiThreadQueue: the one way other threads hand work to the GUI thread (the thread
// that made the QCoreApplication). The work waits in a queue of ours under a std::mutex that a
// thread checker sees; only a wake-up event that carries no data of ours passes through Qt's own
// event queue, whose locks such a checker cannot see in an uninstrumented Qt.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

class QObject;

namespace syncobject {

class GuiThreadQueue {
public:
    // The process's queue. It is never destroyed, so a thread that is still ending at exit never
    // posts to a destroyed queue.
    static GuiThreadQueue& instance();

    // From any thread: `work` runs once on the GUI thread, after the work posted before it, unless
    // `owner` is forgotten first. Work posted before the QCoreApplication exists waits for it.
    void post(const void* owner, std::function<void()> work);
    // On the GUI thread, before `owner` goes away: its work still queued is dropped uncalled.
    void forget(const void* owner);
    // On the GUI thread: runs the queued work in order. Each item is taken under the mutex and run
    // without it, so work may post again, and work that forgets an owner drops that owner's later items.
    void drain();

    // The GUI thread's receiver of wake-ups, set while a QCoreApplication exists.
    void setWakeTarget(QObject* target);

private:
    GuiThreadQueue() = default;
    // Under m_mutex.
    void wakeLocked();

    struct Item {
        const void* owner;
        std::function<void()> work;
    };

    std::mutex m_mutex;
    std::deque<Item> m_items;
    QObject* m_wakeTarget = nullptr;
    bool m_wakePending = false;
};

}  // namespace syncobject
