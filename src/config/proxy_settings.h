// ProxySettings ("Options\Proxy"), the proxy address record ProxyData and the cipher of the
// stored proxy password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/cfg_node.h"

// Key of the stored proxy password: 16 printable characters and a NUL, a build setting shared
// by every program that reads or writes the file. It only obscures the password: the file is
// readable by every local user.
extern const char gProxyAuthPasswordEntropy[17];

// Longest clear password the file holds (2048 bytes is already a whole number of blocks).
constexpr std::size_t PROXY_PASSWORD_MAX = 2048;

// The stored form: the password (cut to PROXY_PASSWORD_MAX) padded with 0xFF to whole 16-byte
// blocks, each block enciphered with AES-128 ECB under `key` (16 characters).
std::vector<unsigned char> encodeProxyPassword(const std::string& password, const char* key);
// The clear password of a stored value: whole blocks deciphered (a shorter tail is taken as it
// stands), trailing 0xFF bytes dropped, cut at the first NUL.
std::string decodeProxyPassword(std::vector<unsigned char> stored, const char* key);

enum EnProxyType : std::int32_t {
    ProxyOtherScheme = 0,
    ProxyNoScheme = 1,
    ProxyHttp = 2,
    ProxyHttps = 3,
    ProxyFtp = 4,
};

struct ProxyData {
    EnProxyType type = ProxyOtherScheme;
    std::string host;
    std::uint16_t port = 0;

    // Equal when type and port are equal and the hosts equal ignoring letter case.
    bool operator==(const ProxyData& other) const;
    bool operator!=(const ProxyData& other) const { return !(*this == other); }

    // "[scheme=]host:port": false (host and port unchanged) without both host and port.
    bool ParseProxyString(const std::string& text);
    static std::string GetProxyTypeString(EnProxyType type);
    static EnProxyType ParseProxyTypeString(const std::string& scheme);
};

struct ProxyIdentity {
    std::string login;
    std::string password;  // clear text, in memory only
};

class ProxySettings : public CfgNode {
public:
    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    bool UseProxy = false;
    ProxyData proxy;
    bool ProxyAuthRequired = false;
    ProxyIdentity identity;
};
