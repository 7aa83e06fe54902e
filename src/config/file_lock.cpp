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
}

void FileLock::LockRead() {
    setLock(F_RDLCK, F_SETLKW, "LockRead");
}

void FileLock::LockWrite() {
    setLock(F_WRLCK, F_SETLKW, "LockWrite");
}

void FileLock::Unlock() {
    setLock(F_UNLCK, F_SETLK, "Unlock");
}

void FileLock::setLock(short type, int command, const char* operation) {
    if (m_fd == -1) {
        return;
    }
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
