// communicator::IConnection: the connection thread's body, the frame reader and the frame writer.
#include "ipc/connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "common/logger.h"
#include "ipc/communicator.h"
#include "ipc/frame.h"
#include "ipc/ipc_syslog.h"

namespace communicator {

namespace {
// Runs one thread per connection that reads length-prefixed frames from a shared socket and hands
// each payload to onData, while other threads may send on the same socket. Reading starts once
// receiving is allowed and goes on until the socket is no longer open. A send writes header and
// payload under one mutex, so frames from different threads do not mix. Closing the socket is what
// ends the reader, and the socket pointer has its own mutex, so callers work on a copy.
constexpr unsigned int kCoalescedPayloadLimit = 4096;
}

IConnection::IConnection() : m_maxFrameLength(kMaxFrameLength) {}

IConnection::~IConnection() {
    ipclog::debug("~IConnection() START");
    // A connection that was never given a socket skips close() and its join.
    if (socket()) {
        close();
    }
    ipclog::debug("~IConnection() FINISH");
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_socket.reset();
}

std::shared_ptr<AnySocket> IConnection::socket() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_socket;
}

void IConnection::toLog(const std::string& text) const {
    if (Communicator* owner = communicator()) {
        owner->toLog(text);
    }
}

bool IConnection::run() {
    toLog("IConnection RUN");
    try {
        onConnected();
        waitForCanRecv();
        while (isSocketAlive()) {
            read();
        }
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[IConnection::run] Connection " << name() << " dropped after an error: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[IConnection::run] Connection " << name() << " dropped after an unknown error");
    }
    // Closes the socket directly, because close() would also join, and this is the very thread it
    // would wait for. Coming after the handlers, this and onDisconnected() also run when a
    // callback threw.
    if (auto current = socket()) {
        current->close();
    }
    onDisconnected();
    ipclog::debug("IConnection Run() FINISH");
    toLog("IConnection Run() FINISH");
    return false;
}

void IConnection::waitForCanRecv() {
    // Testing the socket as well lets close() end a connection that was never allowed to receive.
    while (!m_canRecv.load() && isSocketAlive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void IConnection::read() {
    const std::shared_ptr<AnySocket> current = socket();
    if (!current) {
        return;
    }
    char header[kFrameHeaderSize];
    if (!AnySocket::recvData(current.get(), header, kFrameHeaderSize)) {
        return;
    }
    const auto length = static_cast<std::int32_t>(decodeLength(header));
    if (length <= 0) {
        return;  // carries no payload: the next 4 bytes are the next header
    }
    const std::int32_t limit = m_maxFrameLength.load();
    // Checked before allocating, so a peer's header cannot demand more memory than the limit. The
    // stream cannot continue past a refused frame, as its unread payload would be taken for
    // headers.
    if (length > limit) {
        TVL_LOG_ERROR("[IConnection::read] Frame of " << length << " bytes on " << name() << " exceeds the limit of "
                                                      << limit << "; closing the connection");
        current->close();
        return;
    }
    std::unique_ptr<char[]> payload(new (std::nothrow) char[static_cast<size_t>(length)]);
    if (!payload) {
        TVL_LOG_ERROR("[IConnection::read] Couldn't allocate " << length << " bytes on " << name()
                                                               << "; closing the connection");
        current->close();
        return;
    }
    if (!AnySocket::recvData(current.get(), payload.get(), length)) {
        return;
    }
    onData(payload.get(), static_cast<unsigned int>(length));
}

int IConnection::sendData(const char* data, const unsigned int& size) {
    const std::shared_ptr<AnySocket> current = socket();
    if (!current || !current->isOpen()) {
        return 11;
    }
    if (!data) {
        toLog("Invalid data");
        return 3;
    }
    // The reader takes the length as signed: a larger size would be read as "no payload".
    if (size == 0 || size > static_cast<unsigned int>(INT32_MAX)) {
        toLog("Incorrect data length");
        return 3;
    }
    // Every send is bounded by the socket's send deadline, so no thread waits here for long.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    // Set after the lock is taken, since waiting for the mutex could itself change errno.
    errno = 0;  // so a failure tells a timed-out send by its own errno
    // A payload of 4096 bytes still fits the stack buffer; 4097 bytes go out as a separate header
    // and payload.
    if (size <= kCoalescedPayloadLimit) {
        // Small frames go out in one system call: header and payload copied side by side.
        char wire[kFrameHeaderSize + kCoalescedPayloadLimit];
        encodeLength(size, wire);
        std::memcpy(wire + kFrameHeaderSize, data, size);
        const unsigned int sent = AnySocket::sendUntilFailure(current.get(), wire, kFrameHeaderSize + size);
        if (sent == kFrameHeaderSize + size) {
            return 0;
        }
        // The count covers both parts: with a 4-byte header, 3 bytes sent blames the header and 4
        // blames the data.
        return writeFailed(sent < kFrameHeaderSize ? "Couldn't sent the header" : "Couldn't sent the data", errno);
    }
    char header[kFrameHeaderSize];
    encodeLength(size, header);
    if (!AnySocket::sendData(current.get(), header, kFrameHeaderSize)) {
        return writeFailed("Couldn't sent the header", errno);
    }
    if (!AnySocket::sendData(current.get(), data, size)) {
        return writeFailed("Couldn't sent the data", errno);
    }
    return 0;
}

int IConnection::writeFailed(const char* text, int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        TVL_LOG_ERROR("[IConnection::sendData] The peer of connection " << name()
                                                                        << " stopped reading; closing the connection");
    }
    toLog(text);  // the failed send has closed the socket

    return 2;
}

void IConnection::close() {
    // The socket goes first: closing it ends the read loop, whereas joining first could wait for
    // as long as the peer stays connected.
    if (auto current = socket()) {
        current->close();
    }
    join();
}

void IConnection::setSocket(const std::shared_ptr<AnySocket>& newSocket) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // An open socket is never replaced; the new one is silently ignored.
    if (m_socket && m_socket->isOpen()) {
        return;
    }
    m_socket = newSocket;
}

void IConnection::setCommunicator(Communicator* owner) {
    m_communicator.store(owner);
}

void IConnection::setCanRecv(bool canRecv) {
    // run() waits for this flag only once, before its first read, so clearing it later does not
    // pause reading.
    m_canRecv.store(canRecv);
}

bool IConnection::canRecv() const {
    return m_canRecv.load();
}

void IConnection::setMaxFrameLength(std::int32_t length) {
    // Out-of-range values are pulled in rather than refused: 0 becomes 1. The reader loads the
    // limit per frame, so a change applies from the next header.
    m_maxFrameLength.store(std::clamp<std::int32_t>(length, 1, kMaxFrameLength));
}

bool IConnection::isSocketAlive() const {
    const std::shared_ptr<AnySocket> current = socket();
    return current && current->isOpen();
}

int IConnection::sendDataTo(const char* data, const unsigned int& size, const std::string& id) {
    // Its own id is served directly, without a list lookup, and so works even without a
    // communicator.
    if (id == name()) {
        return sendData(data, size);
    }
    Communicator* owner = communicator();
    return owner ? owner->sendData(data, size, id) : 1;
}

bool IConnection::isActiveConnection(const std::string& id) {
    if (id == name()) {
        return isSocketAlive();
    }
    Communicator* owner = communicator();
    return owner ? owner->isActiveConnection(id) : false;
}

}  // namespace communicator
