// The read-write lock and its two lockable sides.
#include "config/pthread_rw_lock.h"

namespace cmn {
namespace utils {

namespace {

// Adapts one pthread_rwlock_t to two lockable objects: the read side shares the lock with other
// readers, the write side holds it alone. Both sides point at the lock that PthreadRwLock owns, so
// neither may outlive it.
class PthreadRwLockGuard : public IPthreadRwMutex {
public:
    PthreadRwLockGuard(pthread_rwlock_t* lock, bool readSide) : m_lock(lock), m_readSide(readSide) {}
    void lock() override {
        if (m_readSide) {
            pthread_rwlock_rdlock(m_lock);
        } else {
            pthread_rwlock_wrlock(m_lock);
        }
    }
    void unlock() override { pthread_rwlock_unlock(m_lock); }

private:
    pthread_rwlock_t* m_lock;
    bool m_readSide;
};

}  // namespace

PthreadRwLock::PthreadRwLock() : m_lock(new pthread_rwlock_t) {
    pthread_rwlock_init(m_lock.get(), nullptr);
    m_read = std::make_unique<PthreadRwLockGuard>(m_lock.get(), true);
    m_write = std::make_unique<PthreadRwLockGuard>(m_lock.get(), false);
}

PthreadRwLock::~PthreadRwLock() {
    // The sides go first, since they hold raw pointers to the lock destroyed last.
    m_write.reset();
    m_read.reset();
    pthread_rwlock_destroy(m_lock.get());
}

}  // namespace utils
}  // namespace cmn
