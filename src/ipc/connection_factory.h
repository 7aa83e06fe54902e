// IConnectionFactory: makes the connection object for each new connection.
#pragma once

namespace communicator {

class IConnection;

class IConnectionFactory {
public:
    // A new, unstarted connection whose ownership passes to the caller.
    virtual IConnection* createConnection() = 0;

protected:
    // Owners hold factories through a shared pointer made for the concrete type.
    ~IConnectionFactory() = default;
};

}  // namespace communicator
