// The callbacks of connection attempts and listeners; every body is empty, so a subclass
// overrides only what it needs. They run on the connector's or listener's thread.
#pragma once

#include "ipc/address.h"

namespace communicator {

class ConnectorDelegate {
public:
    virtual ~ConnectorDelegate() = default;
    virtual void onConnectorStarted(const ExtAddress& /*address*/) {}
    virtual void onConnectorConnected(const ExtAddress& /*address*/) {}
    virtual void onConnectorFailure(const ExtAddress& /*address*/) {}
    virtual void onConnectorFinished(const ExtAddress& /*address*/) {}
};

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    virtual void onListenerStarted(const ExtAddress& /*address*/) {}
    virtual void onListenerNewConnection(const ExtAddress& /*address*/) {}
    virtual void onListenerFailure(const ExtAddress& /*address*/) {}
    virtual void onListenerFinished(const ExtAddress& /*address*/) {}
};

}  // namespace communicator
