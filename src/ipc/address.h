// communicator::Address and ExtAddress: the endpoint values that name connectors and listeners.
#pragma once

#include <memory>
#include <string>

#include "ipc/socket_factory.h"

namespace communicator {

// Host (for a Unix socket its path) and port (0 for a Unix socket).
class Address {
public:
    static const std::string s_separator;

    Address(const std::string& host, unsigned short port);
    Address(const Address& other);
    // Copies: the source keeps its values.
    Address(Address&& other);
    virtual ~Address();

    virtual bool operator==(const Address& other) const;
    virtual bool operator!=(const Address& other) const;
    // Swaps the hosts and copies the port.
    virtual Address& operator=(Address&& other);
    virtual Address& operator=(const Address& other);
    // host, separator, decimal port.
    virtual std::string toString() const;

    void setHost(const std::string& host);
    void setPort(unsigned short port);
    std::string host() const;
    unsigned short port() const;

protected:
    std::string m_host;
    unsigned short m_port;
};

// An Address with the factory that makes its sockets; the factory may be empty.
class ExtAddress : public Address {
public:
    ExtAddress(const std::string& host, unsigned short port, const std::shared_ptr<ISocketFactory>& factory);
    ExtAddress(const Address& address, const std::shared_ptr<ISocketFactory>& factory);
    ExtAddress(const ExtAddress& other);
    // Takes host and factory; the source is left with an empty host and no factory.
    ExtAddress(ExtAddress&& other);
    ~ExtAddress() override;

    ExtAddress& operator=(const ExtAddress& other);
    // Swaps the hosts, copies the port and takes the factory.
    ExtAddress& operator=(ExtAddress&& other);
    // Host and port equal, and both without a factory or both with factories of the same type.
    // Not virtual: through an Address only host and port count.
    bool operator==(const ExtAddress& other) const;
    bool operator!=(const ExtAddress& other) const;

    std::shared_ptr<ISocketFactory> socketFactory() const;
    // Address text, separator, the factory's type (nothing without a factory).
    std::string toString() const override;

private:
    std::shared_ptr<ISocketFactory> m_factory;
};

}  // namespace communicator
