// ISocketFactory: how the transport obtains sockets of a kind it does not know.
#pragma once

#include <string>

class AnySocket;

class ISocketFactory {
public:
    // A new socket owned by the caller; null on failure. May be called from several threads.
    virtual AnySocket* createSocket() = 0;
    // The text that names the socket kind in an address.
    virtual std::string getType() const = 0;

protected:
    // Owners hold factories through a shared pointer made for the concrete type.
    ~ISocketFactory() = default;
};
