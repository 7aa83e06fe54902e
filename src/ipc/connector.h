// communicator::Connector: a thread that makes one outgoing connection attempt and hands the
// connected socket to the communicator.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/base_thread.h"
#include "ipc/address.h"
#include "ipc/any_socket.h"
#include "ipc/connection_factory.h"
#include "ipc/delegates.h"

namespace communicator {

class Communicator;

class Connector : public runnable::IBaseThread {
public:
    // The peer must run as root unless told otherwise.
    static constexpr uid_t kDefaultPeerUid = 0;

    Connector(const ExtAddress& address, const std::shared_ptr<AnySocket>& socket,
              const std::shared_ptr<IConnectionFactory>& factory, const std::shared_ptr<ConnectorDelegate>& delegate,
              std::string id, Communicator* communicator);
    ~Connector() override;

    // A connected peer running under another user id is refused. Set before start().
    void setRequiredPeerUid(uid_t uid) { m_requiredPeerUid = uid; }
    uid_t requiredPeerUid() const { return m_requiredPeerUid; }

    // Closes the socket (also the one a connection made from it shares) and waits for the thread.
    // Not from the connector's own thread.
    void stopConnector();

protected:
    bool run() override;

private:
    void onConnected();
    void error();
    void toLog(const std::string& text) const;
    bool peerIsTrusted(AnySocket& socket);
    std::shared_ptr<AnySocket> socket() const;

    std::shared_ptr<IConnectionFactory> m_factory;
    std::shared_ptr<ConnectorDelegate> m_delegate;
    ExtAddress m_address;
    mutable std::mutex m_socketMutex;
    std::shared_ptr<AnySocket> m_socket;
    std::string m_id;
    Communicator* m_communicator;
    uid_t m_requiredPeerUid = kDefaultPeerUid;
};

}  // namespace communicator
