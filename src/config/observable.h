// cmn::utils::IObservable and Observable: a set of observers told of changes under the read
// side of a read-write lock, so that notifications on several threads run together while
// registrations wait for them.
#pragma once

#include <mutex>
#include <unordered_set>

#include "config/pthread_rw_lock.h"

namespace cmn {
namespace utils {

template <typename Observer>
class IObservable {
public:
    virtual ~IObservable() = default;
    virtual void addObserver(Observer& observer) = 0;
    virtual void removeObserver(Observer& observer) = 0;
};

// Observers are kept by address and not owned; one must be removed before it is destroyed, and
// must not add or remove observers of the same object from inside a notification.
template <typename Observer>
class Observable : public IObservable<Observer> {
public:
    void addObserver(Observer& observer) override {
        std::lock_guard<IPthreadRwMutex> guard(m_lock.writeMutex());
        m_observers.insert(&observer);
    }
    void removeObserver(Observer& observer) override {
        std::lock_guard<IPthreadRwMutex> guard(m_lock.writeMutex());
        m_observers.erase(&observer);
    }

protected:
    // Calls `method` with `value` on every observer, each once, in no particular order.
    template <typename Method, typename Value>
    void notify(Method method, const Value& value) {
        std::lock_guard<IPthreadRwMutex> guard(m_lock.readMutex());
        for (Observer* observer : m_observers) {
            (observer->*method)(value);
        }
    }

private:
    PthreadRwLock m_lock;
    std::unordered_set<Observer*> m_observers;
};

}  // namespace utils
}  // namespace cmn
