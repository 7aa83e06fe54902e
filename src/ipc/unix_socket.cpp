// UnixSocket: creation, bind/listen/accept, connect, and the single-call recv and send.
#include "ipc/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {
// A connect that finds the backlog full is tried again after this pause; a close() in between
// ends the attempt at the next try.
constexpr auto kConnectRetryPause = std::chrono::milliseconds(10);
}  // namespace

UnixSocket::UnixSocket() {
    initInstance();
}

UnixSocket::UnixSocket(int descriptor) {
    init();
    // This object owns the descriptor from here on: the destructor closes it.
    storeDescriptor(descriptor);
}

UnixSocket::~UnixSocket() {
    closeDescriptor();
}

void UnixSocket::init() {
    std::memset(&m_address, 0, sizeof(m_address));
}

bool UnixSocket::fillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The limit leaves room for the terminator that the copy below includes. With Linux's 108-byte
    // sun_path, a path of 107 bytes fits and one of 108 is refused, not truncated.
    if (path.size() > kMaxPathLength) {
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void UnixSocket::reportInvalid(const char* text, bool print) {
    setLastErrorText(text);
    if (print) {
        printLastError();
    }
}

bool UnixSocket::createSocket() {
    // Releases a descriptor this object may still hold before the new one is stored.
    close();
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec, which would otherwise
    // hold the connection open after this process closed it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastError();
        printLastError();
        return false;
    }
    // Closing drops what is still queued rather than lingering.
    const linger noLinger{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
    storeDescriptor(fd);
    return true;
}

// MSG_DONTWAIT makes only this call non-blocking, so the descriptor itself stays blocking for
// recv. The loop ends at the first send that takes anything, so the result can be less than size.
// The deadline is fixed once, on the steady clock, so wake-ups and signals do not extend it.
ssize_t UnixSocket::sendWithin(int fd, const char* data, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return n;
        }
        // Worked out anew each round: if poll wakes after 2900 ms but the next send again finds no
        // room, only 100 ms remain. A time that has run out is handled as a timeout without
        // calling poll, since a negative timeout would make poll wait without limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd room{fd, POLLOUT, 0};
        // shutdown() from close() wakes the wait; the next send then fails with EPIPE.
        const int ready = left > 0 ? ::poll(&room, 1, static_cast<int>(left)) : 0;
        if (ready == 0) {
            errno = EAGAIN;  // no room for the whole deadline: the peer does not read
            return -1;
        }
        // An interrupted poll is no failure; the loop tries the send again with the time that is
        // left.
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
}

bool UnixSocket::isOpen() {
    return descriptor() >= 0;
}

void UnixSocket::close() {
    closeDescriptor();
}

bool UnixSocket::bind(const std::string& path, unsigned short /*port*/) {
    if (!isOpen()) {
        reportInvalid("Socket is invalid", false);
        return false;
    }
    if (!fillAddress(path, &m_address)) {
        errno = ENAMETOOLONG;
        setLastError();
        return false;
    }
    struct stat st;
    // Closing a bound socket leaves its file behind, and bind would then fail with EADDRINUSE.
    // lstat examines the path itself, so a symbolic link is left alone even when it points to a
    // socket.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
    }
    int rc = -1;
    {
        IoScope io(*this);
        rc = ::bind(io.fd(), reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address));
    }
    if (rc != 0) {
        setLastError();
        printLastError();
        return false;
    }
    return true;
}

bool UnixSocket::listen(unsigned int backlog) {
    if (!isOpen()) {
        reportInvalid("Socket is invalid", true);
        return false;
    }
    int rc = -1;
    {
        IoScope io(*this);
        rc = ::listen(io.fd(), static_cast<int>(backlog));
    }
    if (rc != 0) {
        setLastError();
        printLastError();
        return false;
    }
    return true;
}

bool UnixSocket::accept(AnySocket* target) {
    if (!target) {
        return false;
    }
    int accepted = -1;
    int error = 0;
    {
        IoScope io(*this);
        if (io.fd() < 0) {
            reportInvalid("Socket is not created", false);
            return false;
        }
        sockaddr_un peer;
        do {
            // accept4 overwrites length with the peer address's size, so it is set again before
            // each try.
            socklen_t length = sizeof(peer);
            accepted = ::accept4(io.fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        } while (accepted < 0 && errno == EINTR);
        // Copied before the scope ends, because whatever runs at its end could change errno.
        error = errno;
    }
    if (accepted < 0) {
        errno = error;
        setLastError();
        return false;
    }
    target->adoptDescriptor(accepted);
    return true;
}

bool UnixSocket::connect(const std::string& path, unsigned short /*port*/, bool printError) {
    // Lets one object be used again: after recv or send has closed the socket, the next connect
    // starts with a fresh one.
    if (!isOpen() && (!createSocket() || !isOpen())) {
        reportInvalid("Socket is invalid", true);
        return false;
    }
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        errno = ENAMETOOLONG;
        setLastError();
        if (printError) {
            printLastError();
        }
        return false;
    }
    // A blocking connect to a full backlog waits in the kernel, where neither shutdown nor close
    // reaches it; a non-blocking one fails at once and is tried again until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    // Only the three codes tested below mean "not yet" and are retried; any other result,
    // including ECONNABORTED for a socket closed meanwhile, ends the attempt at once.
    int error = tryConnect(address);
    while (error == EAGAIN || error == EINPROGRESS || error == EALREADY) {
        // Checked before the pause, so the last try can start slightly after the deadline. At 10
        // ms a pause, 1000 ms allows roughly 100 tries.
        if (std::chrono::steady_clock::now() >= deadline) {
            error = ETIMEDOUT;
            break;
        }
        std::this_thread::sleep_for(kConnectRetryPause);
        error = tryConnect(address);
    }
    if (error != 0) {
        errno = error;
        setLastError();
        if (printError) {
            printLastError();
        }
        // Restored because recording and printing the error may have changed it, and the caller
        // can read errno after a false return.
        errno = error;
        return false;
    }
    return true;
}

int UnixSocket::tryConnect(const sockaddr_un& address) {
    IoScope io(*this);
    if (io.fd() < 0) {
        return ECONNABORTED;  // closed by another thread while the attempt waited
    }
    // Non-blocking mode lasts only for this attempt; it is cleared again below so that later recv
    // calls block until data arrives.
    const int flags = ::fcntl(io.fd(), F_GETFL);
    ::fcntl(io.fd(), F_SETFL, flags | O_NONBLOCK);
    int rc = -1;
    do {
        rc = ::connect(io.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    // Taken before the next fcntl call, which could overwrite errno.
    const int error = rc == 0 ? 0 : errno;
    ::fcntl(io.fd(), F_SETFL, flags & ~O_NONBLOCK);
    // EISCONN means the socket is already connected, which counts as success; calling connect on
    // an open, connected socket therefore returns true.
    return error == EISCONN ? 0 : error;
}

// Shared by recv and send. False means that no system call was made and *error is untouched; true
// means that one ran, and its own failure shows as a negative *result with the errno in *error.
// Callers must test both.
template <typename Call>
bool UnixSocket::transfer(Call call, ssize_t* result, int* error) {
    IoScope io(*this);
    if (io.fd() < 0) {
        reportInvalid("Socket is invalid", true);
        return false;
    }
    do {
        *result = call(io.fd());
    } while (*result < 0 && errno == EINTR);
    *error = errno;
    return true;
}

int UnixSocket::recv(char* buffer, unsigned int size) {
    ssize_t n = -1;
    int error = 0;
    if (!transfer([&](int fd) { return ::recv(fd, buffer, size, 0); }, &n, &error)) {
        return -1;
    }
    if (n < 0) {
        errno = error;
        setLastError();
        // transfer has returned, so its IoScope has ended before the socket is closed. errno is
        // set again afterwards because close() may change it.
        close();
        errno = error;
        return -1;
    }
    // Zero is the end of the stream: the peer has closed its side. The text "0" records this as
    // distinct from an errno failure, and the socket is closed. A size of 0 also gives 0, so
    // callers pass room for at least one byte.
    if (n == 0) {
        setLastErrorText("0");
        close();
        return 0;
    }
    return static_cast<int>(n);
}

// Can send only part of the data: if 6000 of 10000 bytes fit, it returns 6000 and the caller must
// send the rest. On a failure the socket is closed before -1 is returned, so a retry needs a new
// connect.
int UnixSocket::send(const char* data, unsigned int size) {
    ssize_t n = -1;
    int error = 0;
    if (!transfer([&](int fd) { return sendWithin(fd, data, size); }, &n, &error)) {
        return -1;
    }
    if (n < 0) {
        errno = error;
        setLastError();
        printLastError();
        close();
        errno = error;
        return -1;
    }
    // An empty buffer, or an empty string given to the other overload, gives 0 and so closes the
    // socket.
    if (n == 0) {
        close();
        return 0;
    }
    return static_cast<int>(n);
}

int UnixSocket::send(const std::string& data) {
    return send(data.data(), static_cast<unsigned int>(data.size()));
}

bool UnixSocket::getSockName(sockaddr* address, unsigned int* length) {
    if (!length) {
        return false;
    }
    IoScope io(*this);
    // *length is input and output: the room at address on entry, the address's real size on
    // success. The kernel cuts a longer address to the room given, so a result above the entry
    // value means truncation.
    socklen_t room = *length;
    if (::getsockname(io.fd(), address, &room) != 0) {
        return false;
    }
    *length = room;
    return true;
}

bool UnixSocket::getPeerUid(uid_t* uid) {
    if (!uid) {
        return false;
    }
    IoScope io(*this);
    // SO_PEERCRED returns what the kernel recorded when the connection was set up, so a peer that
    // changes its user afterwards still shows the earlier uid. *uid is written only on success.
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (io.fd() < 0 || ::getsockopt(io.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    *uid = credentials.uid;
    return true;
}
