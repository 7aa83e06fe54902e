// communicator::Connector: one attempt: socket, connect, peer check, hand-over to the communicator.
#include "ipc/connector.h"

#include <cerrno>
#include <utility>

#include "common/logger.h"
#include "ipc/communicator.h"

namespace communicator {

// Makes one outgoing connection attempt on its own thread: run() gets a socket, connects it,
// checks which user the peer runs as, and passes it to the communicator together with the
// connection factory and id. A failure on the way ends the attempt through error(); nothing is
// retried here. The socket pointer is shared between that thread and stopConnector(), so both
// reach it under m_socketMutex.
Connector::Connector(const ExtAddress& address, const std::shared_ptr<AnySocket>& socket,
                     const std::shared_ptr<IConnectionFactory>& factory,
                     const std::shared_ptr<ConnectorDelegate>& delegate, std::string id, Communicator* communicator)
    : m_factory(factory),
      m_delegate(delegate),
      m_address(address),
      m_socket(socket),
      m_id(std::move(id)),
      m_communicator(communicator) {
    setName(m_address.toString());
}

Connector::~Connector() {
    // Joined here and not left to the base class: run() uses this class's members, which are gone
    // once the destructor has finished.
    stopAndJoin();
}

std::shared_ptr<AnySocket> Connector::socket() const {
    // The caller gets its own reference, so the lock is not held during a blocking call such as
    // connect().
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_socket;
}

void Connector::toLog(const std::string& text) const {
    if (m_communicator) {
        m_communicator->toLog(text);
    }
}

void Connector::stopConnector() {
    stop();  // a connector that has not begun its attempt will not make it
    if (auto current = socket()) {
        current->close();
    }
    join();
}

bool Connector::run() {
    toLog("Connector RUN");
    const std::shared_ptr<ISocketFactory> socketFactory = m_address.socketFactory();
    if (!socketFactory) {
        toLog("Invalid socket factory parameter" + name());
        error();
        return false;
    }
    std::shared_ptr<AnySocket> current = socket();
    // A socket given to the constructor is used as it is, though the address must still have a
    // factory.
    if (!current) {
        current.reset(socketFactory->createSocket());
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_socket = current;
    }
    if (!current) {
        toLog("Couldn't allocate the socket " + name());
        error();
        return false;
    }
    // stopConnector sets the flag before it looks for the socket: one of the two sees the other.
    if (isStopRequested()) {
        error();
        return false;
    }
    if (m_delegate) {
        m_delegate->onConnectorStarted(m_address);
    }
    if (!current->connect(m_address.host(), m_address.port(), false)) {
        toLog("Couldn't connect to " + name() + " Error:" + AnySocket::lastError());
        error();
        return false;
    }
    if (!peerIsTrusted(*current)) {
        // Dropping the local pointer would not close it, since m_socket keeps the socket alive as
        // long as the connector.
        current->close();
        error();
        return false;
    }
    onConnected();
    if (m_delegate) {
        m_delegate->onConnectorFinished(m_address);
    }
    toLog("Connector FINISH");
    return false;
}

bool Connector::peerIsTrusted(AnySocket& connected) {
    uid_t peerUid = 0;
    // peerUid starts at 0, which is also the default required uid, so a failed read must return
    // before the comparison.
    if (!connected.getPeerUid(&peerUid)) {
        const std::string text =
            "Couldn't read the peer's credentials on " + name() + " Error:" + AnySocket::lastError();
        TVL_LOG_ERROR("[Connector::run] " << text);
        toLog(text);
        return false;
    }
    if (peerUid != m_requiredPeerUid) {
        const std::string text = "Refused the peer on " + name() + ": it runs as uid " + std::to_string(peerUid) +
                                 ", not " + std::to_string(m_requiredPeerUid);
        TVL_LOG_ERROR("[Connector::run] " << text);
        toLog(text);
        return false;
    }
    return true;
}

void Connector::onConnected() {
    const std::shared_ptr<AnySocket> current = socket();
    if (!current) {
        return;
    }
    if (m_delegate) {
        m_delegate->onConnectorConnected(m_address);
    }
    if (m_communicator) {
        m_communicator->addConnection(current, m_factory, m_id, name());
    }
}

void Connector::error() {
    // Failure is followed by Finished, so the delegate gets its closing call here as it does after
    // success; early failures arrive without onConnectorStarted.
    if (m_delegate) {
        m_delegate->onConnectorFailure(m_address);
        m_delegate->onConnectorFinished(m_address);
    }
}

}  // namespace communicator
