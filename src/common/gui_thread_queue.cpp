// GuiThreadQueue: the queue, its wake-up event and the receiver that each QCoreApplication gets.
#include "common/gui_thread_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>

namespace syncobject {

namespace {

QEvent::Type wakeEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Says only "drain". Its destructor is ours, so Qt's delete of it after delivery is seen to follow
// the receiver's lock of the queue's mutex.
class WakeEvent : public QEvent {
public:
    WakeEvent() : QEvent(wakeEventType()) {}
    ~WakeEvent() override = default;
};

// Lives on the GUI thread as a child of the application, which destroys it before it goes.
class WakeTarget : public QObject {
public:
    explicit WakeTarget(QObject* application) : QObject(application) { GuiThreadQueue::instance().setWakeTarget(this); }
    ~WakeTarget() override { GuiThreadQueue::instance().setWakeTarget(nullptr); }

    bool event(QEvent* event) override {
        // Drains before the event is read: the queue's lock is what orders the poster's making of
        // a wake-up before this thread's reads of it. A drain for another event costs nothing.
        GuiThreadQueue::instance().drain();
        return event->type() == wakeEventType() || QObject::event(event);
    }
};

// Runs in the constructor of every QCoreApplication, on the thread that makes it.
void attachToApplication() {
    new WakeTarget(QCoreApplication::instance());
}

Q_COREAPP_STARTUP_FUNCTION(attachToApplication)

}  // namespace

GuiThreadQueue& GuiThreadQueue::instance() {
    static GuiThreadQueue* const queue = new GuiThreadQueue();
    return *queue;
}

void GuiThreadQueue::post(const void* owner, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.push_back({owner, std::move(work)});
    wakeLocked();
}

void GuiThreadQueue::wakeLocked() {
    // Posted under the mutex: the target cannot go meanwhile, and the receiver's lock orders the
    // event's construction before Qt deletes it on the GUI thread.
    if (m_wakeTarget && !m_wakePending && !m_items.empty()) {
        m_wakePending = true;
        QCoreApplication::postEvent(m_wakeTarget, new WakeEvent());
    }
}

void GuiThreadQueue::forget(const void* owner) {
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it->owner == owner) {
                dropped.push_back(std::move(*it));
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed without the lock: what the work holds may post when it goes.
}

void GuiThreadQueue::drain() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wakePending = false;
    }
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_items.empty()) {
                return;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        item.work();
    }
}

void GuiThreadQueue::setWakeTarget(QObject* target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeTarget = target;
    m_wakePending = false;
    wakeLocked();
}

}  // namespace syncobject
