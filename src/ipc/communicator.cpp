// communicator::Communicator: the three thread lists, their lookups and the operations on them.
//
// Entries taken out of a list are always released after its mutex is unlocked: a connection's
// destructor may wait for a thread that is itself waiting for that mutex. Dead entries that a
// lookup or a new entry finds are released by the communicator's own clean-up thread, never by
// the caller, which may be a thread (a ping thread, say) that the entry's destructor stops.
#include "ipc/communicator.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>

#include "common/logger.h"
#include "ipc/connection.h"
#include "ipc/connector.h"
#include "ipc/ipc_syslog.h"
#include "ipc/listener.h"

namespace communicator {

namespace {

// Keeps three lists of transport threads, each behind its own mutex, and treats an entry as
// present only while it runs. Connect and listen requests start threads on their lists, and
// addConnection starts a factory-made one on the connection list; sends and closes then find it by
// name. Lookups move dead entries of the wanted name into a Retired holder, which passes them to a
// clean-up thread once the list mutex is free. That thread also closes connections that keep their
// generated name past a deadline. Teardown stops it first, then empties the lists until nothing
// new appears.
std::shared_ptr<IConnection> asConnection(const Communicator::ThreadPtr& thread) {
    return std::dynamic_pointer_cast<IConnection>(thread);
}

// Stops the entries still running; the list, and with it the last references, goes afterwards.
template <class T, class Stop>
void stopEachRunning(const Communicator::ThreadList& taken, Stop stop) {
    for (const Communicator::ThreadPtr& entry : taken) {
        if (entry->isRunning()) {
            // An entry of another type is skipped without being stopped; it only loses the
            // reference held by the taken list.
            if (const auto thread = std::dynamic_pointer_cast<T>(entry)) {
                stop(*thread);
            }
        }
    }
}

// Appends the thread to the list (its mutex held) and starts it. The thread base logs and
// swallows a failure to create the thread, so its state tells: a thread that never ran is moved
// to `removed`, which the caller releases after unlocking, and false comes back.
bool appendAndStart(Communicator::ThreadList& list, const Communicator::ThreadPtr& thread,
                    Communicator::ThreadList& removed) {
    list.push_back(thread);  // before start: a failed insertion leaves no thread behind
    thread->start();
    if (thread->state() != runnable::IBaseThread::State::NotStarted) {
        return true;
    }
    // The caller still holds the list's mutex, so the last node is the one pushed above. Splicing
    // moves that node without allocating, so this path cannot fail for lack of memory.
    removed.splice(removed.end(), list, std::prev(list.end()));
    return false;
}

}  // namespace

Communicator::Communicator() = default;

Communicator::~Communicator() {
    ipclog::debug("Communicator::~Communicator START");
    // Has to come before the loop: afterwards retire() releases entries on the calling thread
    // instead of queueing them, and no clean-up pass can touch the members while they are torn
    // down.
    stopCleanup();
    // One pass may not be enough, because a thread that is still finishing can add an entry after
    // its list was swapped out. Listeners and connectors go before connections, so the sources of
    // new connections are stopped first. The loop ends only when all four lists are seen empty,
    // with a 10 ms pause between passes.
    for (;;) {
        stopAllListeners();
        stopAllConnectors();
        closeAllConnections();
        ThreadList retired;
        {
            std::lock_guard<std::mutex> lock(m_cleanupMutex);
            retired.swap(m_retired);
            m_unnamed.clear();
        }
        // Released with m_cleanupMutex free, since an entry's destructor can wait for a thread
        // that needs it.
        retired.clear();
        if (countOf(m_listeners, m_listenerMutex) == 0 && countOf(m_connectors, m_connectorMutex) == 0 &&
            countOf(m_connections, m_connectionMutex) == 0 && countOf(m_retired, m_cleanupMutex) == 0) {
            break;
        }
        ipclog::debug("Communicator::~Communicator stage 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ipclog::debug("Communicator::~Communicator FINISH");
}

// Walks the list until a running entry of that name turns up, dropping dead namesakes on the way.
// With the entries A (ended), A (running) and B, a search for A moves the first into `removed` and
// returns the second. Dead entries under other names stay where they are, so a list can hold ended
// threads until their own name is looked up or the whole list is swept.
Communicator::ThreadPtr Communicator::findRunningLocked(ThreadList& list, const std::string& name,
                                                        ThreadList& removed) {
    for (auto it = list.begin(); it != list.end();) {
        const std::string entryName = (*it)->name();
        if (entryName != name) {
            ++it;
            continue;
        }
        if ((*it)->isRunning()) {
            return *it;
        }
        toLog("Communicator::getThread() found death connection. Removing: " + entryName);
        removed.push_back(std::move(*it));
        it = list.erase(it);
    }
    return nullptr;
}

Communicator::ThreadPtr Communicator::getThread(ThreadList& list, std::mutex& mutex, const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the dead entries are handed over afterwards. The returned pointer shares
    // ownership, so the thread object outlives a removal by someone else.
    Retired removed(*this);
    std::lock_guard<std::mutex> lock(mutex);
    return findRunningLocked(list, name, removed.list);
}

// Looks only at the first entry of that name and refuses it while it runs, so callers stop the
// thread before they come here. Unlike a lookup, it drops its reference on the calling thread,
// after the unlock, because `removed` is declared before the lock.
bool Communicator::deleteThread(ThreadList& list, std::mutex& mutex, const std::string& name) {
    ThreadList removed;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = list.begin(); it != list.end(); ++it) {
        const std::string entryName = (*it)->name();
        if (entryName != name) {
            continue;
        }
        if ((*it)->isRunning()) {
            toLog("Communicator::deleteThread() Can't destroy a thread. It's still running: " + name);
            return false;
        }
        toLog("Communicator::deleteThread() Start erasing: " + entryName);
        removed.push_back(std::move(*it));
        list.erase(it);
        toLog("Communicator::deleteThread() ERASED OK");
        return true;
    }
    toLog("Communicator::deleteThread() Can't find communicator thread to delete: " + name);
    return false;
}

// Sweeps ended entries of every name, where a lookup drops only those of the name it wants. The
// mutex passed in must be the one that guards the list.
void Communicator::cleanupClosedConnections(ThreadList& list, std::mutex& mutex) {
    Retired removed(*this);
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->isRunning()) {
            ++it;
        } else {
            removed.list.push_back(std::move(*it));
            it = list.erase(it);
        }
    }
}

// The address text is the key for both duplicate checks. An address with empty text skips them, so
// it never counts as already connected or connecting. The connection check takes and releases its
// own mutex before the connector mutex is taken, so the two list mutexes are never held together
// here.
int Communicator::connect(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory,
                          const std::shared_ptr<AnySocket>& socket, const std::string& id,
                          const std::shared_ptr<ConnectorDelegate>& delegate) {
    toLog("Start Connect");
    if (!factory) {
        toLog("Incorrect parameters");
        return RESULT_INVALID_ARGUMENTS;
    }
    const std::string key = address.toString();
    if (!key.empty() && getThread(m_connections, m_connectionMutex, key)) {
        toLog("Already exists connection with id: " + key);
        return RESULT_CONNECTION_EXISTS;
    }
    Retired removed(*this);
    std::lock_guard<std::mutex> lock(m_connectorMutex);
    // Checked under the same lock as the insertion, so two callers cannot both start one.
    if (!key.empty() && findRunningLocked(m_connectors, key, removed.list)) {
        toLog("Already connecting to: " + key);
        return RESULT_ALREADY_CONNECTING;
    }
    if (!key.empty()) {
        // Runs with the connector mutex held and takes the clean-up mutex inside it, which is the
        // permitted order. It comes after the duplicate check, so a refused attempt leaves the
        // earlier connection alone.
        endUnnamedTo(key);  // a retry leaves no silent connection of an earlier attempt behind
    }
    try {
        // The connector gets a plain pointer to this object, so it must not outlive it; the
        // destructor's loop stops and releases connectors before the members go.
        auto connector = std::make_shared<Connector>(address, socket, factory, delegate, id, this);
        connector->setRequiredPeerUid(m_requiredPeerUid.load());
        if (appendAndStart(m_connectors, connector, removed.list)) {
            return RESULT_OK;
        }
    } catch (const std::exception&) {
    }
    toLog("Couldn't create the connector thread");
    return RESULT_CONNECTOR_FAILED;
}

bool Communicator::listen(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory,
                          const std::string& id, const std::shared_ptr<ListenerDelegate>& delegate) {
    if (!factory) {
        toLog("Incorrect parameters");
        return false;
    }
    const std::string key = address.toString();
    Retired removed(*this);
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (findRunningLocked(m_listeners, key, removed.list)) {
        toLog("Already listening: " + key);
        return false;
    }
    // An exception while the listener is made ends in the same false as a thread that did not
    // start.
    try {
        if (appendAndStart(m_listeners, std::make_shared<Listener>(address, factory, delegate, id, this),
                           removed.list)) {
            return true;
        }
    } catch (const std::exception&) {
    }
    toLog("Couldn't create the thread");
    return false;
}

void Communicator::addConnection(const std::shared_ptr<AnySocket>& socket,
                                 const std::shared_ptr<IConnectionFactory>& factory, const std::string& id) {
    // An empty origin means the connection is not put on the naming watch, even when it has no id.
    addConnection(socket, factory, id, std::string());
}

void Communicator::addConnection(const std::shared_ptr<AnySocket>& socket,
                                 const std::shared_ptr<IConnectionFactory>& factory, const std::string& id,
                                 const std::string& origin) {
    // Sweeping here keeps ended connections with generated names from piling up, as nobody may
    // ever look those names up again.
    cleanupClosedConnections(m_connections, m_connectionMutex);
    if (!socket || !factory) {
        toLog("Incorrect parameters");
        return;
    }
    // An early check that spares a factory call for an id already in use. It decides nothing
    // final, because the lock is gone again when it returns.
    if (!id.empty() && getThread(m_connections, m_connectionMutex, id)) {
        toLog("Already exists connection with id: " + id);
        return;
    }
    // The factory runs outside the list's lock, one creation at a time: a connection's
    // constructor may take locks of its own that its later work holds while it sends.
    std::shared_ptr<runnable::IBaseThread> owned;
    // `created` is a second, non-owning view of the object that `owned` keeps alive; it gives
    // access to the connection's own setters, which the thread base pointer does not offer.
    IConnection* created = nullptr;
    try {
        std::lock_guard<std::mutex> creation(m_creationMutex);
        created = factory->createConnection();
        owned.reset(created);
    } catch (const std::exception&) {
        toLog("Couldn't create the new Connection thread");
        return;
    }
    if (!created) {
        toLog("Couldn't create the new Connection thread");
        return;
    }
    Retired removed(*this);
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    // Checked again under the lock that inserts, so an id is never taken twice; a connection
    // refused here never got the socket and is released after the unlock.
    if (!id.empty() && findRunningLocked(m_connections, id, removed.list)) {
        toLog("Already exists connection with id: " + id);
        removed.list.push_back(std::move(owned));
        return;
    }
    try {
        // Everything the new thread reads must be set before appendAndStart: its body uses the
        // socket and the communicator at once, and without a socket it would find nothing alive
        // and end.
        created->setCommunicator(this);
        created->setSocket(socket);
        if (!id.empty()) {
            created->setName(id);
        }
        created->setCanRecv(true);
        // Read before the start, because the running thread may rename itself at any moment. Taken
        // later, the real name could be mistaken for the generated one, and the watch would close
        // a properly named connection.
        const std::string generatedName = created->name();
        if (appendAndStart(m_connections, owned, removed.list)) {
            if (id.empty() && !origin.empty()) {
                watchUnnamed(owned, generatedName, origin);
            }
            return;
        }
    } catch (const std::exception&) {
    }
    toLog("Couldn't create the new Connection thread");
}

int Communicator::sendData(const char* data, const unsigned int& size, const std::string& id) {
    if (!data || size == 0) {
        toLog("Invalid arguments");
        return RESULT_INVALID_ARGUMENTS;
    }
    // Only the lookup holds the list mutex. The send runs on a shared reference, so a slow peer
    // does not block other users of the list and a removal meanwhile cannot destroy the
    // connection.
    const std::shared_ptr<IConnection> connection = asConnection(getThread(m_connections, m_connectionMutex, id));
    if (!connection) {
        toLog("Connection with id: " + id + " not found");
        return RESULT_NOT_FOUND;
    }
    return connection->sendData(data, size);
}

int Communicator::sendBroadcastData(const char* data, const unsigned int& size) {
    if (!data || size == 0) {
        toLog("Invalid arguments");
        return RESULT_INVALID_ARGUMENTS;
    }
    ThreadList copy;
    {
        std::lock_guard<std::mutex> lock(m_connectionMutex);
        // Copying the pointers lets the sends run without the list mutex. Connections added after
        // this point do not get the data.
        copy = m_connections;
    }
    for (const ThreadPtr& entry : copy) {
        if (!entry->isRunning()) {
            continue;
        }
        if (const auto connection = asConnection(entry)) {
            const int result = connection->sendData(data, size);
            // Later connections in the copy get nothing after a failure: if the second of three
            // fails, the first has the data and the third does not. With no running connection the
            // loop does nothing and the result is RESULT_OK.
            if (result != RESULT_OK) {
                return result;
            }
        }
    }
    return RESULT_OK;
}

// Not a pure query: like every lookup by name, it also takes dead entries of that id off the list.
bool Communicator::isActiveConnection(const std::string& id) {
    return getThread(m_connections, m_connectionMutex, id) != nullptr;
}

bool Communicator::isActiveListener(const ExtAddress& address) {
    return getThread(m_listeners, m_listenerMutex, address.toString()) != nullptr;
}

bool Communicator::isActiveConnector(const ExtAddress& address) {
    return getThread(m_connectors, m_connectorMutex, address.toString()) != nullptr;
}

Communicator::ThreadPtr Communicator::getListenerThread(const std::string& name) {
    return getThread(m_listeners, m_listenerMutex, name);
}

Communicator::ThreadPtr Communicator::getConnectorThread(const std::string& name) {
    return getThread(m_connectors, m_connectorMutex, name);
}

Communicator::ThreadPtr Communicator::getConnectionThread(const std::string& id) {
    return getThread(m_connections, m_connectionMutex, id);
}

void Communicator::setCanRecv(const std::string& id) {
    if (const auto connection = asConnection(getThread(m_connections, m_connectionMutex, id))) {
        connection->setCanRecv(true);
        return;
    }
    toLog("Connection with id: " + id + " not found");
}

int Communicator::closeConnection(const std::string& id) {
    std::shared_ptr<IConnection> connection = asConnection(getThread(m_connections, m_connectionMutex, id));
    if (!connection) {
        toLog("Connection with id: " + id + " not found");
        return RESULT_NOT_FOUND;
    }
    // Must precede deleteThread, which refuses a running entry. The local reference keeps the
    // object alive through both calls. Another lookup may remove the ended entry in between, and
    // then RESULT_NOT_FOUND comes back although the connection was closed.
    connection->close();
    return deleteThread(m_connections, m_connectionMutex, id) ? RESULT_OK : RESULT_NOT_FOUND;
}

void Communicator::stopListener(const ExtAddress& address) {
    const std::string name = address.toString();
    const auto listener = std::dynamic_pointer_cast<Listener>(getThread(m_listeners, m_listenerMutex, name));
    if (!listener) {
        toLog("Listener not found: " + name);
        return;
    }
    // Stopping comes first because deleteThread leaves a running entry in place. Its result is
    // ignored here: a listener that has not ended yet stays listed until a later lookup of its
    // name finds it dead.
    listener->stopListener();
    deleteThread(m_listeners, m_listenerMutex, name);
}

void Communicator::stopConnector(const ExtAddress& address) {
    const std::string name = address.toString();
    const auto connector = std::dynamic_pointer_cast<Connector>(getThread(m_connectors, m_connectorMutex, name));
    if (!connector) {
        toLog("Connector not found: " + name);
        return;
    }
    connector->stopConnector();
    deleteThread(m_connectors, m_connectorMutex, name);
}

// The swap empties the shared list in one step, so the caller can stop threads and wait for them
// without the mutex. Entries added afterwards land in the emptied list and are not part of the
// result.
Communicator::ThreadList Communicator::takeAll(ThreadList& list, std::mutex& mutex) {
    ThreadList taken;
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(list);
    return taken;
}

void Communicator::closeAllConnections() {
    ipclog::debug("Communicator::closeAllConnections()");
    ThreadList taken = takeAll(m_connections, m_connectionMutex);
    for (const ThreadPtr& entry : taken) {
        ipclog::debug("Communicator::closeAllConnections() " + entry->name());
        if (entry->isRunning()) {
            if (const auto connection = asConnection(entry)) {
                connection->close();
            }
        }
    }
}

void Communicator::stopAllListeners() {
    ipclog::debug("Communicator::stopAllListeners()");
    // The list returned by takeAll is a temporary that lives to the end of this statement, so each
    // listener is stopped before its reference is dropped.
    stopEachRunning<Listener>(takeAll(m_listeners, m_listenerMutex), [](Listener& l) { l.stopListener(); });
}

void Communicator::stopAllConnectors() {
    ipclog::debug("Communicator::stopAllConnectors()");
    stopEachRunning<Connector>(takeAll(m_connectors, m_connectorMutex), [](Connector& c) { c.stopConnector(); });
}

unsigned Communicator::countOf(ThreadList& list, std::mutex& mutex) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<unsigned>(list.size());
}

unsigned Communicator::activeListenerCount() {
    return countOf(m_listeners, m_listenerMutex);
}

unsigned Communicator::activeConnectorCount() {
    return countOf(m_connectors, m_connectorMutex);
}

unsigned Communicator::activeConnectionCount() {
    return countOf(m_connections, m_connectionMutex);
}

void Communicator::retire(ThreadList& entries) {
    if (entries.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_cleanupMutex);
        // The stop flag is tested first, so no new thread is made once teardown has begun.
        // Splicing leaves `entries` empty, and the early return skips the release below.
        if (!m_cleanupStop && startCleanupLocked()) {
            m_retired.splice(m_retired.end(), entries);
            ++m_cleanupChanges;
            m_cleanupWake.notify_all();
            return;
        }
    }
    entries.clear();  // no clean-up thread (being destroyed, or none could be made): release here
}

bool Communicator::startCleanupLocked() {
    if (!m_cleanupThread.joinable()) {
        try {
            // The thread uses this object's members, so it has to be joined before they are
            // destroyed; stopCleanup() does that.
            m_cleanupThread = std::thread([this] { cleanupLoop(); });
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

void Communicator::stopCleanup() {
    {
        std::lock_guard<std::mutex> lock(m_cleanupMutex);
        m_cleanupStop = true;
        m_cleanupWake.notify_all();
    }
    // Joined with the mutex free, because the loop needs it to see the flag and leave. Reading
    // m_cleanupThread unlocked is fine here: with the flag set, neither retire() nor
    // watchUnnamed() starts a thread.
    if (m_cleanupThread.joinable()) {
        m_cleanupThread.join();
    }
}

void Communicator::cleanupLoop() {
    std::unique_lock<std::mutex> lock(m_cleanupMutex);
    while (!m_cleanupStop) {
        // Remembered before the mutex is released below. A change made during the unlocked work
        // moves the counter past `seen`, so the wait at the end returns at once instead of missing
        // a notification that had no waiter.
        const unsigned long seen = m_cleanupChanges;
        ThreadList retired;
        retired.swap(m_retired);
        // Every reference taken here is dropped with the mutex unlocked: it may be the last one.
        std::vector<ThreadPtr> held;
        std::vector<std::pair<ThreadPtr, std::string>> overdue;
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = m_unnamed.begin(); it != m_unnamed.end();) {
            ThreadPtr connection = it->connection.lock();
            if (connection && connection->isRunning() && connection->name() == it->generatedName) {
                if (it->deadline <= now) {
                    overdue.emplace_back(std::move(connection), it->generatedName);
                    it = m_unnamed.erase(it);
                    continue;
                }
                // Ends up as the earliest deadline still pending: with 800 ms and 300 ms left on
                // two entries, the thread sleeps at most 300 ms.
                next = std::min(next, it->deadline);
                held.push_back(std::move(connection));
                ++it;
                continue;
            }
            held.push_back(std::move(connection));
            it = m_unnamed.erase(it);  // gone, ended or named: nothing more to watch
        }
        // closeUnnamed() takes the connection mutex and waits for a thread to end. Doing that with
        // the clean-up mutex held would reverse the lock order and could deadlock.
        lock.unlock();
        for (const auto& [connection, generatedName] : overdue) {
            closeUnnamed(connection, generatedName);
        }
        overdue.clear();
        held.clear();
        retired.clear();
        lock.lock();
        if (m_retired.empty()) {
            m_cleanupWake.wait_until(lock, next, [&] { return m_cleanupStop || m_cleanupChanges != seen; });
        }
    }
}

void Communicator::watchUnnamed(const ThreadPtr& connection, const std::string& generatedName,
                                const std::string& origin) {
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanupStop || !startCleanupLocked()) {
        return;
    }
    // The entry keeps a weak reference, so being watched does not keep a connection alive. The
    // timeout is read now: with the default 1000 ms, a connection added at 5.0 s is due at 6.0 s,
    // and a later setNamingTimeout() does not move that.
    m_unnamed.push_back(Unnamed{connection, generatedName, origin, std::chrono::steady_clock::now() + namingTimeout()});
    ++m_cleanupChanges;
    m_cleanupWake.notify_all();
}

void Communicator::endUnnamedTo(const std::string& origin) {
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    bool any = false;
    for (Unnamed& unnamed : m_unnamed) {
        if (unnamed.origin == origin) {
            // Only the deadline is moved. The caller holds the connector mutex, and closing here
            // would make it wait for the connection's thread; the woken loop finds the deadline
            // passed and closes the connection itself.
            unnamed.deadline = std::chrono::steady_clock::now();
            any = true;
        }
    }
    if (any) {
        ++m_cleanupChanges;
        m_cleanupWake.notify_all();
    }
}

void Communicator::closeUnnamed(const ThreadPtr& thread, const std::string& generatedName) {
    const auto connection = asConnection(thread);
    // The name is compared again because the clean-up mutex was released after the first check,
    // and the peer may have introduced itself since.
    if (!connection || connection->name() != generatedName) {
        return;  // named in the meantime
    }
    TVL_LOG_WARNING("[Communicator] Closing connection " << generatedName
                                                         << ": its peer did not introduce itself in time");
    toLog("Communicator: closing the unnamed connection " + generatedName);
    connection->close();
    ThreadList removed;
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Matched by identity, not by name, so another entry that happens to carry the same name
        // is left alone. If a sweep has already removed the entry, the loop finds nothing.
        if (*it == thread) {
            removed.push_back(std::move(*it));
            m_connections.erase(it);
            break;
        }
    }
}

void Communicator::setLogger(const ILogger& logger) {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    m_logger = const_cast<ILogger*>(&logger);
}

void Communicator::resetLogger() {
    // Waits for a logText call in progress, since toLog() holds the same mutex throughout; once
    // this returns, the old logger is no longer used.
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    m_logger = nullptr;
}

void Communicator::toLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    if (m_logger) {
        m_logger->logText(text);
    }
}

}  // namespace communicator
