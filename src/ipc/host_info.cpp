// Host-information functions: interface hardware and IPv4 addresses through SIOCGIFCONF, host name.
#include "ipc/host_info.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers three questions about the machine: a hardware address, the host name, and the IPv4
// addresses of its interfaces. Both interface queries open a short-lived datagram socket, which
// serves only as a handle for ioctl calls, and ask the kernel for its interface list; getMAC()
// then makes one more call per interface. Failures show in the result: a random address, an empty
// string or an empty list.
void startup() {}

void cleanup() {}

namespace {

// An AF_INET datagram socket closed on every path out of its scope.
class InterfaceQuerySocket {
public:
    InterfaceQuerySocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~InterfaceQuerySocket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    InterfaceQuerySocket(const InterfaceQuerySocket&) = delete;
    InterfaceQuerySocket& operator=(const InterfaceQuerySocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::string getMAC() {
    char text[20];
    // Prepared first, so the early returns below have a text of the right form. Each byte is 0 to
    // 254, and the 17 characters plus terminator fit in 20.
    std::snprintf(text, sizeof(text), "%02lx:%02lx:%02lx:%02lx:%02lx:%02lx", ::random() % 255, ::random() % 255,
                  ::random() % 255, ::random() % 255, ::random() % 255, ::random() % 255);
    InterfaceQuerySocket query;
    if (query.fd() < 0) {
        return text;
    }
    ifreq records[16];
    ifconf list{};
    list.ifc_len = sizeof(records);
    list.ifc_req = records;
    if (::ioctl(query.fd(), SIOCGIFCONF, &list) != 0) {
        return text;
    }
    // The kernel overwrites ifc_len with the bytes it filled: with 40-byte records, 120 means
    // three interfaces. At most 16 fit the array.
    const int count = list.ifc_len / static_cast<int>(sizeof(ifreq));
    // From the last record to the first, so the first one with a hardware address wins.
    for (int i = count - 1; i >= 0; --i) {
        ifreq request{};
        std::memcpy(request.ifr_name, records[i].ifr_name, sizeof(request.ifr_name));
        if (::ioctl(query.fd(), SIOCGIFHWADDR, &request) != 0) {
            continue;
        }
        const auto* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
        bool allZero = true;
        for (int b = 0; b < 6; ++b) {
            allZero = allZero && mac[b] == 0;
        }
        // An interface such as loopback reports six zero bytes and must not replace an address
        // already found.
        if (!allZero) {
            std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                          mac[5]);
        }
    }
    return text;
}

std::string getHostname() {
    char name[1024];
    std::memset(name, 0, sizeof(name));
    // One byte less than the zeroed buffer, so a cut-off name still ends in a terminator.
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return std::string();
    }
    return name;
}

std::vector<std::string> getLocalIPs() {
    std::vector<std::string> addresses;
    InterfaceQuerySocket query;
    if (query.fd() < 0) {
        std::perror("socket");
        return addresses;
    }
    char buffer[1024];
    ifconf list{};
    list.ifc_len = sizeof(buffer);
    list.ifc_buf = buffer;
    if (::ioctl(query.fd(), SIOCGIFCONF, &list) != 0) {
        std::perror("ioctl(SIOCGIFCONF)");
        return addresses;
    }
    const int count = list.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < count; ++i) {
        ifreq record;
        // Copied out because a char buffer need not be aligned for ifreq.
        std::memcpy(&record, buffer + i * sizeof(ifreq), sizeof(record));
        sockaddr_in address;
        std::memcpy(&address, &record.ifr_addr, sizeof(address));
        char dotted[INET_ADDRSTRLEN] = {0};
        if (::inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof(dotted))) {
            addresses.emplace_back(dotted);
        }
    }
    return addresses;
}
