// communicator::Listener: bind, listen, the accept loop and the hand-over of accepted sockets.
#include "ipc/listener.h"

#include <chrono>
#include <thread>

#include "common/thread_ids.h"
#include "ipc/communicator.h"

namespace communicator {

namespace {
// A failing accept (out of descriptors, say) is retried after this pause instead of at once.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// Short steps let a stop end the wait after about 10 ms instead of the full 100.
constexpr auto kPauseStep = std::chrono::milliseconds(10);
}  // namespace

Listener::Listener(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory,
                   const std::shared_ptr<ListenerDelegate>& delegate, const std::string& id, Communicator* communicator)
    : m_factory(factory), m_delegate(delegate), m_address(address), m_id(id), m_communicator(communicator) {
    setName(m_address.toString());
}

Listener::~Listener() {
    // The thread must end while this class's members still exist, because run() works on them.
    stopAndJoin();
}

std::shared_ptr<AnySocket> Listener::socket() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_socket;
}

bool Listener::isListening() const {
    const std::shared_ptr<AnySocket> current = socket();
    // False before the socket is made, after it is closed and once a stop is requested. run()
    // loops on this, and newConnection() uses it to tell a shutdown from a real accept failure.
    return current && current->isOpen() && !isStopRequested();
}

void Listener::toLog(const std::string& text) const {
    if (m_communicator) {
        m_communicator->toLog(text);
    }
}

void Listener::stopListener() {
    // The flag first: a thread that makes its socket after this reads it and stops.
    stop();
    if (auto current = socket()) {
        current->close();
    }
    join();
}

bool Listener::run() {
    toLog("Listener RUN");
    const std::shared_ptr<ISocketFactory> socketFactory = m_address.socketFactory();
    if (!socketFactory) {
        toLog("Invalid socket factory parameter" + name());
        error();
        return false;
    }
    std::shared_ptr<AnySocket> listening(socketFactory->createSocket());
    {
        // Published before bind and listen, so stopListener() can find and close it from here on;
        // a null result is stored too and caught below.
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_socket = listening;
    }
    if (!listening) {
        toLog("Couldn't allocate the socket " + name());
        error();
        return false;
    }
    if (!listening->bind(m_address.host(), m_address.port())) {
        toLog("Couldn't bind the socket " + name() + " Error:" + AnySocket::lastError());
        error();
        return false;
    }
    if (!listening->listen(kBacklog)) {
        toLog("Couldn't start the listener " + name());
        error();
        return false;
    }
    if (m_delegate) {
        m_delegate->onListenerStarted(m_address);
    }
    // One accept per pass. A failed pass only reports and pauses, so the listener goes on until it
    // is stopped or its socket closes.
    while (isListening()) {
        newConnection();
    }
    if (m_delegate) {
        // Reached only after listening has begun: a failed set-up reports onListenerFailure alone.
        m_delegate->onListenerFinished(m_address);
    }
    toLog("Listener FINISH");
    return false;
}

void Listener::newConnection() {
    const std::shared_ptr<ISocketFactory> socketFactory = m_address.socketFactory();
    // accept() takes the client object as its argument, so the object must exist before there is a
    // peer for it.
    std::shared_ptr<AnySocket> client(socketFactory ? socketFactory->createSocket() : nullptr);
    if (!client) {
        toLog("Couldn't allocate new socket");
        error();
        backOffAfterFailedAccept();
        return;
    }
    const std::shared_ptr<AnySocket> listening = socket();
    const bool accepted = listening && listening->accept(client.get());
    // Taken right after accept(), before later calls can change the error it reports.
    const std::string errnoText = AnySocket::lastError();
    if (accepted) {
        if (m_delegate) {
            m_delegate->onListenerNewConnection(m_address);
        }
        if (m_communicator) {
            // An empty id is passed on empty; otherwise the accepted socket goes in under what
            // generateId() makes from the listener's id.
            m_communicator->addConnection(client, m_factory, m_id.empty() ? m_id : generateId(m_id));
        }
        return;
    }
    if (!isListening()) {
        return;  // closed by stopListener
    }
    toLog("Accept failed on: " + m_address.toString() + " Error:" + errnoText);
    error();
    backOffAfterFailedAccept();
}

void Listener::backOffAfterFailedAccept() {
    // The steady clock keeps the pause right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + kAcceptRetryPause;
    while (isListening() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kPauseStep);
    }
}

void Listener::error() {
    if (m_delegate) {
        // No onListenerFinished here, since accept failures also come through and the loop goes on
        // after them.
        m_delegate->onListenerFailure(m_address);
    }
}

}  // namespace communicator
