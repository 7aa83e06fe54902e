// communicator::Listener: a thread that binds and listens on an address and hands each accepted
// connection to the communicator until its socket is closed.
#pragma once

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

class Listener : public runnable::IBaseThread {
public:
    static constexpr unsigned int kBacklog = 100;

    // id is the prefix of the accepted connections' names (each gets generateId(id)); may be empty.
    Listener(const ExtAddress& address, const std::shared_ptr<IConnectionFactory>& factory,
             const std::shared_ptr<ListenerDelegate>& delegate, const std::string& id, Communicator* communicator);
    ~Listener() override;

    // Closes the listening socket, which ends a blocked accept, and waits for the thread.
    // Not from the listener's own thread.
    void stopListener();

protected:
    bool run() override;

private:
    void newConnection();
    void error();
    void backOffAfterFailedAccept();
    void toLog(const std::string& text) const;
    std::shared_ptr<AnySocket> socket() const;
    bool isListening() const;

    std::shared_ptr<IConnectionFactory> m_factory;
    std::shared_ptr<ListenerDelegate> m_delegate;
    ExtAddress m_address;
    std::string m_id;
    mutable std::mutex m_socketMutex;
    std::shared_ptr<AnySocket> m_socket;
    Communicator* m_communicator;
};

}  // namespace communicator
