// Whole-file fcntl locks on a descriptor held for the lock's life.
#include "config/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/logger.h"

FileLock::FileLock(const char* path) : m_fd(-1) {
    if (path && *path) {
        // Close-on-exec: the programs start helpers as root and must not hand them the file.
        do {
            m_fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        } while (m_fd == -1 && errno == EINTR);
    }
}

FileLock::~FileLock() {
    if (m_fd != -1) {
        ::close(m_fd);
    }
    if (m_holder.load() == std::this_thread::get_id()) {
        m_turn.unlock();  // closing the descriptor has released the fcntl lock
    }
}

void FileLock::LockRead() {
    lock(F_RDLCK, "LockRead");
}

void FileLock::LockWrite() {
    lock(F_WRLCK, "LockWrite");
}

void FileLock::Unlock() {
    if (m_fd == -1 || m_holder.load() != std::this_thread::get_id()) {
        return;
    }
    setLock(F_UNLCK, F_SETLK, "Unlock");
    m_holder.store(std::thread::id());
    m_turn.unlock();
}

void FileLock::lock(short type, const char* operation) {
    if (m_fd == -1) {
        return;
    }
    if (m_holder.load() != std::this_thread::get_id()) {
        m_turn.lock();
        m_holder.store(std::this_thread::get_id());
    }
    setLock(type, F_SETLKW, operation);
}

void FileLock::setLock(short type, int command, const char* operation) {
    struct flock request;
    std::memset(&request, 0, sizeof(request));
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;  // to the end of the file, however long it grows
    int rc;
    do {
        rc = ::fcntl(m_fd, command, &request);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
        TVL_LOG_ERROR("[FileLock::" << operation << "] Error: " << std::strerror(errno));
    }
}
