// communicator::Communicator: owns every transport thread of a process (listeners, connectors,
// connections), finds connections by id, sends to them, closes and stops them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base_thread.h"
#include "ipc/address.h"
#include "ipc/any_socket.h"
#include "ipc/connection_factory.h"
#include "ipc/delegates.h"
#include "ipc/ilogger.h"

namespace communicator {

// Result codes of the transport.
enum Result : int {
    RESULT_OK = 0,
    RESULT_NO_COMMUNICATOR = 1,
    RESULT_WRITE_FAILED = 2,
    RESULT_INVALID_ARGUMENTS = 3,
    RESULT_CONNECTION_EXISTS = 4,
    RESULT_ALREADY_CONNECTING = 6,
    RESULT_CONNECTOR_FAILED = 7,
    RESULT_NOT_FOUND = 8,
    RESULT_NO_SOCKET = 11,
};

class Communicator : public std::enable_shared_from_this<Communicator> {
public:
    using ThreadPtr = std::shared_ptr<runnable::IBaseThread>;
    using ThreadList = std::list<ThreadPtr>;

    Communicator();
    ~Communicator();
    Communicator(const Communicator&) = delete;
    Communicator& operator=(const Communicator&) = delete;

    // Starts one connection attempt: 0 started (the outcome goes to the delegate), 3 no factory,
    // 4 a connection named by the address text runs, 6 a connector to the address runs, 7 the
    // connector thread could not be made. An empty socket means one from the address's factory;
    // a non-empty id names the connection.
    int connect(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory,
                const std::shared_ptr<AnySocket>& socket, const std::string& id,
                const std::shared_ptr<ConnectorDelegate>& delegate);
    bool listen(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory, const std::string& id,
                const std::shared_ptr<ListenerDelegate>& delegate);
    // Makes and starts a connection thread on a connected socket. The factory is called outside
    // the connection list's lock, one call at a time.
    void addConnection(const std::shared_ptr<AnySocket>& socket, const std::shared_ptr<IConnectionFactory>& factory,
                       const std::string& id);
    // The same for a connector's socket to `origin` (its address text). A connection added without
    // an id must be named (renamed by its own code once the peer has introduced itself) within the
    // naming timeout, and the next connect to `origin` ends it while it is still unnamed.
    void addConnection(const std::shared_ptr<AnySocket>& socket, const std::shared_ptr<IConnectionFactory>& factory,
                       const std::string& id, const std::string& origin);

    // 3 null data or size 0, 8 no running connection of that id, else the connection's result.
    int sendData(const char* data, const unsigned int& size, const std::string& id);
    // Sends on every running connection, stopping at the first failure, whose result it returns.
    int sendBroadcastData(const char* data, const unsigned int& size);

    bool isActiveConnection(const std::string& id);
    bool isActiveListener(const ExtAddress& address);
    bool isActiveConnector(const ExtAddress& address);
    ThreadPtr getListenerThread(const std::string& name);
    ThreadPtr getConnectorThread(const std::string& name);
    ThreadPtr getConnectionThread(const std::string& id);

    void setCanRecv(const std::string& id);
    // 0 closed and removed, 8 none of that id (or it could not be removed).
    int closeConnection(const std::string& id);
    void stopListener(const ExtAddress& address);
    void stopConnector(const ExtAddress& address);
    void closeAllConnections();
    void stopAllListeners();
    void stopAllConnectors();

    // Entries in each list, ended ones included until they are removed.
    unsigned activeListenerCount();
    unsigned activeConnectorCount();
    unsigned activeConnectionCount();

    // The user id a peer must run as for a connection attempt to succeed; root by default.
    void setRequiredPeerUid(uid_t uid) { m_requiredPeerUid.store(uid); }
    uid_t requiredPeerUid() const { return m_requiredPeerUid.load(); }

    // How long a connection that connect() made without an id may keep its generated name before
    // it is closed. A local peer greets within milliseconds; a silent one must not keep a thread
    // and a descriptor per attempt.
    static constexpr std::chrono::milliseconds kDefaultNamingTimeout{1000};
    void setNamingTimeout(std::chrono::milliseconds timeout) { m_namingTimeoutMs.store(timeout.count()); }
    std::chrono::milliseconds namingTimeout() const { return std::chrono::milliseconds(m_namingTimeoutMs.load()); }

    // Keeps the logger's address (the caller keeps it alive until resetLogger or the end).
    void setLogger(const ILogger& logger);
    void resetLogger();
    // Hands the text to the logger, if any. The logger must not call back into this object.
    void toLog(const std::string& text);

    void cleanupClosedConnections(ThreadList& list, std::mutex& mutex);

private:
    // Entries taken out of a list while its mutex is held; handed to the clean-up thread when this
    // goes (after the unlock), so no caller ever runs an entry's destructor inside a lookup.
    class Retired {
    public:
        explicit Retired(Communicator& owner) : m_owner(owner) {}
        ~Retired() { m_owner.retire(list); }
        Retired(const Retired&) = delete;
        Retired& operator=(const Retired&) = delete;
        ThreadList list;

    private:
        Communicator& m_owner;
    };

    // A connection made by a connector without an id, until it is named or closed.
    struct Unnamed {
        std::weak_ptr<runnable::IBaseThread> connection;
        std::string generatedName;
        std::string origin;
        std::chrono::steady_clock::time_point deadline;
    };

    ThreadPtr getThread(ThreadList& list, std::mutex& mutex, const std::string& name);
    bool deleteThread(ThreadList& list, std::mutex& mutex, const std::string& name);
    // With the list's mutex held: the first running entry of that name, moving dead ones of that
    // name into `removed`, which the caller releases after unlocking.
    ThreadPtr findRunningLocked(ThreadList& list, const std::string& name, ThreadList& removed);
    unsigned countOf(ThreadList& list, std::mutex& mutex);
    ThreadList takeAll(ThreadList& list, std::mutex& mutex);

    // The clean-up thread: releases retired entries and closes connections left unnamed.
    void retire(ThreadList& entries);
    bool startCleanupLocked();
    void cleanupLoop();
    std::vector<ThreadPtr> takeOverdueLocked(std::chrono::steady_clock::time_point now);
    void closeUnnamed(const ThreadPtr& connection, const std::string& generatedName);
    void watchUnnamed(const ThreadPtr& connection, const std::string& generatedName, const std::string& origin);
    void endUnnamedTo(const std::string& origin);
    void stopCleanup();

    std::mutex m_listenerMutex;
    std::mutex m_connectorMutex;
    std::mutex m_connectionMutex;
    std::mutex m_creationMutex;  // one factory call at a time
    ThreadList m_listeners;
    ThreadList m_connectors;
    ThreadList m_connections;
    std::mutex m_loggerMutex;
    ILogger* m_logger = nullptr;
    std::atomic<uid_t> m_requiredPeerUid{0};
    std::atomic<long long> m_namingTimeoutMs{kDefaultNamingTimeout.count()};

    // Lock order: a list mutex, then the clean-up mutex; the clean-up thread takes a list mutex
    // only with the clean-up mutex released.
    std::mutex m_cleanupMutex;
    std::condition_variable m_cleanupWake;
    ThreadList m_retired;
    std::vector<Unnamed> m_unnamed;
    bool m_cleanupStop = false;
    unsigned long m_cleanupChanges = 0;  // bumped with every notification, so none is missed
    std::thread m_cleanupThread;         // made on first need
};

}  // namespace communicator
