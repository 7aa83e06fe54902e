// AnySocket: last-error text, descriptor hand-over and the whole-buffer loops.
#include "ipc/any_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ipc/host_info.h"

// Gives sockets a stored error text, a descriptor that can be replaced or closed, and loops that
// turn partial transfers into whole-buffer ones. The text is guarded by m_errorMutex, while the
// descriptor is exchanged atomically. The loops use the socket's own send and recv, except
// recvDataFrom, which works on a bare descriptor.
AnySocket::AnySocket() {
    startup();
}

AnySocket::~AnySocket() = default;

bool AnySocket::getPeerUid(uid_t* /*uid*/) {
    return false;
}

std::string AnySocket::lastError() {
    return std::to_string(errno);
}

void AnySocket::setLastError() {
    // Building the text and taking the lock may change errno, so callers get back the value they
    // had.
    const int saved = errno;
    setLastErrorText("Socket error: " + lastError());
    errno = saved;
}

std::string AnySocket::lastErrorText() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

void AnySocket::setLastErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = text;
}

void AnySocket::printLastError() const {
    const int saved = errno;
    const std::string text = lastErrorText() + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    errno = saved;
}

void AnySocket::initInstance() {
    init();
    createSocket();
}

void AnySocket::adoptDescriptor(int descriptor) {
    // Runs before the store, so that it acts on the old descriptor and not on the adopted one.
    close();
    storeDescriptor(descriptor);
}

// The exchange lets just one of several concurrent callers obtain the descriptor; the others see
// -1 and return. Taking m_ioMutex exclusively waits for its current holders, and the shutdown
// comes first to wake blocked calls. Closing earlier could let the system reuse the number while a
// call still used it.
void AnySocket::closeDescriptor() {
    const int fd = m_descriptor.exchange(-1);
    if (fd < 0) {
        return;
    }
    // Both directions: a sender blocked on a full buffer must wake as well as a reader.
    ::shutdown(fd, SHUT_RDWR);
    { std::unique_lock<std::shared_mutex> drain(m_ioMutex); }
    ::close(fd);
}

bool AnySocket::recvData(AnySocket* socket, char* data, int size) {
    if (!socket || size <= 0) {
        return true;
    }
    int received = 0;
    while (received < size) {
        const int n = socket->recv(data + received, static_cast<unsigned int>(size - received));
        if (n <= 0) {
            return false;
        }
        received += n;
    }
    return true;
}

bool AnySocket::sendData(AnySocket* socket, const char* data, unsigned int size) {
    if (!socket || size == 0) {
        return true;
    }
    return sendUntilFailure(socket, data, size) == size;
}

// Returns the bytes sent before an error, a zero result or an exception. With size 10, a send of 4
// followed by a failure gives 4, which sendData reports as false.
unsigned int AnySocket::sendUntilFailure(AnySocket* socket, const char* data, unsigned int size) {
    unsigned int sent = 0;
    try {
        while (socket && sent < size) {
            const int n = socket->send(data + sent, size - sent);
            if (n <= 0) {
                break;
            }
            sent += static_cast<unsigned int>(n);
        }
    } catch (...) {
    }
    return sent;
}

bool AnySocket::recvDataFrom(int descriptor, char* data, int size, sockaddr* from) {
    if (descriptor < 0 || size <= 0) {
        return size <= 0;
    }
    int received = 0;
    while (received < size) {
        // Set anew on each pass because recvfrom overwrites it with the actual address length;
        // `from` needs room for 16 bytes.
        socklen_t fromLength = 16;
        const ssize_t n = ::recvfrom(descriptor, data + received, static_cast<size_t>(size - received), 0, from,
                                     from ? &fromLength : nullptr);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        received += static_cast<int>(n);
    }
    return true;
}
