// Whole-file locks as open file description locks: they belong to the descriptor the lock
// opened, not to the process, so no other descriptor of the file that the process opens or
// closes can drop them. Other processes see the same read and write locks as with classic
// fcntl record locks.
#include "config/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/logger.h"

struct FileLock::Shared {
    ~Shared() {
        if (fd != -1) {
            ::close(fd);
        }
    }
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    // The in-process turn: taken by a thread's first lock call, given back when none of the
    // thread's FileLocks on the file holds a lock any more.
    std::mutex turn;
    std::atomic<std::thread::id> holder{};
    // What each FileLock of the holder thread holds; touched only by the holder.
    std::map<const FileLock*, short> held;
    short applied = F_UNLCK;  // the lock set on `fd`
};

namespace {

using Shared = FileLock::Shared;
using Key = std::pair<dev_t, ino_t>;

// Never destroyed: FileLocks may go during static destruction.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<Key, std::weak_ptr<Shared>>& registry() {
    static auto* files = new std::map<Key, std::weak_ptr<Shared>>;
    return *files;
}

// The one shared state of the file open on `fd`; `fd` is kept, or closed when the file already
// has a state (closing another description never touches the locks of this one).
std::shared_ptr<Shared> shareFile(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    const Key key(info.st_dev, info.st_ino);
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& entry = registry()[key];
    if (std::shared_ptr<Shared> existing = entry.lock()) {
        ::close(fd);
        return existing;
    }
    std::shared_ptr<Shared> shared(new Shared, [key](Shared* gone) {
        {
            std::lock_guard<std::mutex> guard(registryMutex());
            const auto found = registry().find(key);
            if (found != registry().end() && found->second.expired()) {
                registry().erase(found);
            }
        }
        delete gone;
    });
    shared->fd = fd;
    shared->device = info.st_dev;
    shared->inode = info.st_ino;
    entry = shared;
    return shared;
}

// Opens the file read-write, never through a symbolic link at the path; -1 when it cannot.
int openFile(const std::string& path, bool create, bool reportFailure) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        if (errno == ELOOP) {
            TVL_LOG_ERROR("[FileLock] Refusing to open the symbolic link " << path);
        } else if (reportFailure) {
            TVL_LOG_ERROR("[FileLock] Cannot open " << path << ": " << std::strerror(errno));
        }
    }
    return fd;
}

// Whether the file at `path` (the link itself, if it is one) is the open one.
bool isAtPath(const Shared& shared, const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && info.st_dev == shared.device && info.st_ino == shared.inode;
}

int setLock(int fd, short type, bool wait) {
    struct flock request;
    std::memset(&request, 0, sizeof(request));
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;  // to the end of the file, however long it grows
    request.l_pid = 0;  // required for open file description locks
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

void logFailure(const char* operation) {
    TVL_LOG_ERROR("[FileLock::" << operation << "] Error: " << std::strerror(errno));
}

short strongest(const Shared& shared) {
    short type = F_UNLCK;
    for (const auto& entry : shared.held) {
        if (entry.second == F_WRLCK) {
            return F_WRLCK;
        }
        type = F_RDLCK;
    }
    return type;
}

// Sets the lock `want` on the shared descriptor. A conversion from shared to exclusive that
// cannot be granted at once drops the shared lock before it waits: two processes that both
// waited while holding theirs would wait for each other for ever.
bool apply(Shared& shared, short want, const char* operation) {
    if (want == shared.applied) {
        return true;
    }
    if (want == F_WRLCK && shared.applied == F_RDLCK) {
        if (setLock(shared.fd, F_WRLCK, false) == 0) {
            shared.applied = F_WRLCK;
            return true;
        }
        setLock(shared.fd, F_UNLCK, false);
        shared.applied = F_UNLCK;
    }
    if (setLock(shared.fd, want, want != F_UNLCK) != 0) {
        logFailure(operation);
        return false;
    }
    shared.applied = want;
    return true;
}

// After a FileLock of the holder gave up its part: keeps what the others still hold, or
// releases the file and the turn when none holds anything.
void settle(Shared& shared, const char* operation) {
    if (!shared.held.empty()) {
        apply(shared, strongest(shared), operation);
        return;
    }
    if (shared.applied != F_UNLCK && setLock(shared.fd, F_UNLCK, false) != 0) {
        logFailure(operation);
    }
    shared.applied = F_UNLCK;
    shared.holder.store(std::thread::id());
    shared.turn.unlock();
}

// Takes the turn of `shared` for this thread; false when it already had it.
bool takeTurn(Shared& shared) {
    if (shared.holder.load() == std::this_thread::get_id()) {
        return false;
    }
    shared.turn.lock();
    shared.holder.store(std::this_thread::get_id());
    return true;
}

}  // namespace

FileLock::FileLock(const char* path) : m_path(path ? path : "") {
    if (!m_path.empty()) {
        const int fd = openFile(m_path, true, false);
        if (fd != -1) {
            m_shared = shareFile(fd);
        }
    }
}

FileLock::~FileLock() {
    Unlock();
}

int FileLock::descriptor() const {
    const std::shared_ptr<Shared> shared = std::atomic_load(&m_shared);
    return shared ? shared->fd : -1;
}

bool FileLock::LockRead() {
    return lock(F_RDLCK, "LockRead");
}

bool FileLock::LockWrite() {
    return lock(F_WRLCK, "LockWrite");
}

void FileLock::Unlock() {
    const std::shared_ptr<Shared> shared = std::atomic_load(&m_shared);
    if (!shared || shared->holder.load() != std::this_thread::get_id()) {
        return;
    }
    if (shared->held.erase(this) > 0) {
        settle(*shared, "Unlock");
    }
}

bool FileLock::lock(short type, const char* operation) {
    if (m_path.empty()) {
        return true;  // no file, nothing to exclude
    }
    for (;;) {
        std::shared_ptr<Shared> shared = std::atomic_load(&m_shared);
        if (!shared) {
            if (!bind(true)) {
                return false;
            }
            continue;
        }
        const bool newTurn = takeTurn(*shared);
        if (std::atomic_load(&m_shared) != shared) {
            // Another thread moved this lock to the file now at the path while this one waited.
            if (newTurn) {
                settle(*shared, operation);
            }
            continue;
        }
        const auto previous = shared->held.find(this);
        const short before = previous == shared->held.end() ? F_UNLCK : previous->second;
        shared->held[this] = type;
        if (apply(*shared, strongest(*shared), operation)) {
            return true;
        }
        if (before == F_UNLCK || shared->applied == F_UNLCK) {
            shared->held.erase(this);
        } else {
            shared->held[this] = before;
        }
        settle(*shared, operation);
        return false;
    }
}

bool FileLock::bind(bool create) {
    const int fd = openFile(m_path, create, false);
    if (fd == -1) {
        return false;
    }
    std::shared_ptr<Shared> fresh = shareFile(fd);
    if (!fresh) {
        return false;
    }
    std::shared_ptr<Shared> none;
    std::atomic_compare_exchange_strong(&m_shared, &none, fresh);
    return true;  // bound here or by another thread meanwhile
}

bool FileLock::followPath(bool create) {
    if (m_path.empty()) {
        return false;
    }
    const std::shared_ptr<Shared> old = std::atomic_load(&m_shared);
    if (!old) {
        return bind(create);
    }
    if (isAtPath(*old, m_path)) {
        return true;
    }
    const int fd = openFile(m_path, create, true);
    if (fd == -1) {
        return false;
    }
    const std::shared_ptr<Shared> fresh = shareFile(fd);
    if (!fresh) {
        return false;
    }
    if (fresh == old) {
        return true;
    }
    // Move this lock over under the old file's turn, so that no thread of this process locks
    // the old file through it meanwhile.
    takeTurn(*old);
    short carried = F_UNLCK;
    const auto held = old->held.find(this);
    if (held != old->held.end()) {
        carried = held->second;
        old->held.erase(held);
    }
    std::atomic_store(&m_shared, fresh);
    settle(*old, "followPath");
    if (carried == F_UNLCK) {
        return true;
    }
    return lock(carried, carried == F_WRLCK ? "LockWrite" : "LockRead");
}
