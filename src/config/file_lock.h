// FileLock: a blocking whole-file lock on the settings file, shared with the product's other
// processes that lock the same file, and with the other FileLocks of this process on it.
#pragma once

#include <memory>
#include <string>

class FileLock {
public:
    // Opens (creating, mode 0644 less the umask) the file at `path`, never through a symbolic
    // link there; a null or empty path, or a file that cannot be opened, leaves the lock
    // without a descriptor.
    explicit FileLock(const char* path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Shared and exclusive locks over the whole file, waiting until granted; false (logged)
    // when the lock is not held afterwards. A second call of the same thread converts its lock;
    // to convert a shared lock into an exclusive one, the shared lock is dropped before the
    // wait whenever another process holds the file too, so two converting processes never
    // deadlock. Without a path there is nothing to lock and both return true.
    //
    // The threads of this process take the lock in turn: from a thread's first lock call to
    // its Unlock, another thread's lock call waits, and Unlock from a thread that holds no
    // lock does nothing. All FileLocks of this process on one file share that turn and the
    // file's lock: one of them unlocking, or being destroyed, never drops what another one
    // of the same thread still holds.
    bool LockRead();
    bool LockWrite();
    void Unlock();

    // The descriptor, or -1. The document reads and writes the file through it.
    int descriptor() const;

    // Makes the lock refer to the file now at the path when that is no longer the open one
    // (replaced by a rename, or removed), carrying over a lock this thread holds. `create`
    // makes a missing file. False (logged) when the path cannot be opened, or is a link.
    bool followPath(bool create);

    struct Shared;  // one per file and process

private:
    bool lock(short type, const char* operation);
    bool bind(bool create);

    const std::string m_path;
    std::shared_ptr<Shared> m_shared;
};

// Releases what the calling thread holds through a FileLock when it goes out of scope, also
// when an exception leaves the scope, so the in-process turn is never kept for ever.
class ScopedFileUnlock {
public:
    explicit ScopedFileUnlock(FileLock& lock) : m_lock(lock) {}
    ~ScopedFileUnlock() { m_lock.Unlock(); }
    ScopedFileUnlock(const ScopedFileUnlock&) = delete;
    ScopedFileUnlock& operator=(const ScopedFileUnlock&) = delete;

private:
    FileLock& m_lock;
};
