// communicator::Address and ExtAddress: comparison, assignment and text forms.
#include "ipc/address.h"

#include <utility>

namespace communicator {

// Holds an endpoint as host and port, which ExtAddress extends with a shared socket factory. Its
// assignment, comparison and text run the Address version first and then deal with the factory, so
// the rules for host and port live in one place. Nothing here locks, so an object changed by one
// thread while another uses it needs outside synchronisation.
const std::string Address::s_separator = " : ";

Address::Address(const std::string& host, unsigned short port) : m_host(host), m_port(port) {}

Address::Address(const Address& other) : m_host(other.m_host), m_port(other.m_port) {}

Address::Address(Address&& other) : m_host(other.m_host), m_port(other.m_port) {}

Address::~Address() = default;

bool Address::operator==(const Address& other) const {
    return m_host == other.m_host && m_port == other.m_port;
}

bool Address::operator!=(const Address& other) const {
    return !(*this == other);
}

Address& Address::operator=(Address&& other) {
    m_host.swap(other.m_host);
    m_port = other.m_port;
    return *this;
}

Address& Address::operator=(const Address& other) {
    if (this != &other) {
        m_host = other.m_host;
        m_port = other.m_port;
    }
    return *this;
}

// Host "a" with port 80 gives "a : 80".
std::string Address::toString() const {
    return m_host + s_separator + std::to_string(m_port);
}

void Address::setHost(const std::string& host) {
    m_host = host;
}

void Address::setPort(unsigned short port) {
    m_port = port;
}

std::string Address::host() const {
    return m_host;
}

unsigned short Address::port() const {
    return m_port;
}

ExtAddress::ExtAddress(const std::string& host, unsigned short port, const std::shared_ptr<ISocketFactory>& factory)
    : Address(host, port), m_factory(factory) {}

ExtAddress::ExtAddress(const Address& address, const std::shared_ptr<ISocketFactory>& factory)
    : Address(address), m_factory(factory) {}

ExtAddress::ExtAddress(const ExtAddress& other) : Address(other), m_factory(other.m_factory) {}

// The base starts with an empty host because Address's move constructor would copy it; the swap in
// the body then leaves that empty string in the source, which keeps its port.
ExtAddress::ExtAddress(ExtAddress&& other)
    : Address(std::string(), other.m_port), m_factory(std::move(other.m_factory)) {
    m_host.swap(other.m_host);
}

ExtAddress::~ExtAddress() {
    m_factory.reset();
    m_host.clear();
}

ExtAddress& ExtAddress::operator=(const ExtAddress& other) {
    if (this != &other) {
        Address::operator=(other);
        m_factory = other.m_factory;
    }
    return *this;
}

ExtAddress& ExtAddress::operator=(ExtAddress&& other) {
    // Without this test a self-move would end in the reset below and lose the factory.
    if (this != &other) {
        Address::operator=(std::move(other));
        m_factory = std::move(other.m_factory);
        other.m_factory.reset();
    }
    return *this;
}

bool ExtAddress::operator==(const ExtAddress& other) const {
    if (!Address::operator==(other)) {
        return false;
    }
    // Settles the cases with a missing factory before getType() is called through both pointers.
    if (!m_factory || !other.m_factory) {
        return !m_factory && !other.m_factory;
    }
    // Two separate factory objects count as equal when they report the same type.
    return m_factory->getType() == other.m_factory->getType();
}

bool ExtAddress::operator!=(const ExtAddress& other) const {
    return !(*this == other);
}

std::shared_ptr<ISocketFactory> ExtAddress::socketFactory() const {
    return m_factory;
}

// Without a factory the text still ends in the separator: "a : 80 : ".
std::string ExtAddress::toString() const {
    return Address::toString() + s_separator + (m_factory ? m_factory->getType() : std::string());
}

}  // namespace communicator
