// cmn::utils::PthreadRwLock: a POSIX read-write lock whose two sides are lockable objects.
#pragma once

#include <pthread.h>

#include <memory>

namespace cmn {
namespace utils {

// A side of a read-write lock, usable with the standard lock guards.
class IPthreadRwMutex {
public:
    virtual ~IPthreadRwMutex() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class PthreadRwLock {
public:
    PthreadRwLock();
    ~PthreadRwLock();
    PthreadRwLock(const PthreadRwLock&) = delete;
    PthreadRwLock& operator=(const PthreadRwLock&) = delete;

    IPthreadRwMutex& readMutex() { return *m_read; }
    IPthreadRwMutex& writeMutex() { return *m_write; }

private:
    std::unique_ptr<pthread_rwlock_t> m_lock;
    std::unique_ptr<IPthreadRwMutex> m_read;
    std::unique_ptr<IPthreadRwMutex> m_write;
};

}  // namespace utils
}  // namespace cmn
