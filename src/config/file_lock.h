// FileLock: a blocking whole-file fcntl record lock on the settings file, shared with the
// product's other processes that lock the same file.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class FileLock {
public:
    // Opens (creating, mode 0644 less the umask) the file at `path`; a null or empty path, or a
    // file that cannot be opened, leaves the lock without a descriptor and every call a no-op.
    explicit FileLock(const char* path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Shared and exclusive locks over the whole file, waiting until granted. A second call of
    // the same thread converts its lock. Failures are logged; callers go on regardless.
    // The threads of this process take the lock in turn: from a thread's first lock call to
    // its Unlock, another thread's lock call waits, and Unlock from a thread that holds no
    // lock does nothing.
    void LockRead();
    void LockWrite();
    void Unlock();

    // The descriptor, or -1. The document reads and writes the file through it: closing any
    // other descriptor of the file would drop every lock this process holds on it.
    int descriptor() const { return m_fd; }

private:
    void lock(short type, const char* operation);
    void setLock(short type, int command, const char* operation);

    int m_fd;
    // fcntl locks belong to the process, not to a thread: without a turn, one thread's Unlock
    // would drop the lock another thread holds, and its LockRead would turn another thread's
    // write lock into a read lock.
    std::mutex m_turn;
    std::atomic<std::thread::id> m_holder{};
};
