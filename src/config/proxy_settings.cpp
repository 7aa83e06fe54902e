// Proxy settings, proxy strings and the stored proxy password.
#include "config/proxy_settings.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/aes.h"
#include "config/build_settings.h"
#include "config/text_utils.h"

// Parses proxy strings and stores the proxy settings with the password encrypted.
// ProxySettings::write() runs the password through encodeProxyPassword() and read() reverses that
// with decodeProxyPassword(); key, block size, fill byte and cipher mode have to match on both
// sides, or stored passwords no longer decode. ProxyData parses and compares addresses without
// touching the node. This array holds 16 key characters and the NUL, and a longer literal does not
// compile.
const char gProxyAuthPasswordEntropy[17] = TVL_PROXY_PASSWORD_KEY;

namespace {

constexpr std::size_t kBlock = 16;

const char* const s_UseProxy = "UseProxy";
const char* const s_ProxyServer = "ProxyServer";
const char* const s_ProxyPort = "ProxyPort";
const char* const s_ProxyAuthRequired = "ProxyAuthRequired";
const char* const s_ProxyAuthLogin = "ProxyAuthLogin";
const char* const s_ProxyAuthPassword = "ProxyAuthPassword";

// AES keyed as the file format fixes it: the key text with its NUL, length 17 (AES-128).
AES makeCipher(const char* key) {
    // Zero-filled, so a key shorter than 16 characters is padded with zeros and the 17th byte
    // stays NUL; a longer key is cut at 16.
    unsigned char material[17] = {};
    std::memcpy(material, key, std::min<std::size_t>(std::strlen(key), 16));
    return AES(material, sizeof(material));
}

}  // namespace

std::vector<unsigned char> encodeProxyPassword(const std::string& password, const char* key) {
    const std::size_t length = std::min(password.size(), PROXY_PASSWORD_MAX);
    // Rounds up to whole blocks, as ECB needs: 5 gives 16, 16 stays 16, 17 gives 32. An empty
    // password still takes one block, all 0xFF. PROXY_PASSWORD_MAX has to be a multiple of 16, or
    // the longest password would outgrow the buffer in ProxySettings::read().
    const std::size_t padded = length == 0 ? kBlock : (length + kBlock - 1) / kBlock * kBlock;
    std::vector<unsigned char> buffer(padded, 0xFF);
    std::memcpy(buffer.data(), password.data(), length);
    AES cipher = makeCipher(key);
    cipher.Encrypt(buffer.data(), buffer.size(), AES::ECB);
    return buffer;
}

std::string decodeProxyPassword(std::vector<unsigned char> stored, const char* key) {
    const std::size_t whole = stored.size() / kBlock * kBlock;
    if (whole > 0) {
        AES cipher = makeCipher(key);
        cipher.Decrypt(stored.data(), whole, AES::ECB);
    }
    std::size_t end = stored.size();
    // Strips the fill: "abc" was stored as 3 bytes plus 13 of 0xFF, so end stops at 3. UTF-8 text
    // never contains 0xFF, so such a password loses nothing.
    while (end > 0 && stored[end - 1] == 0xFF) {
        --end;
    }
    const auto* begin = reinterpret_cast<const char*>(stored.data());
    return std::string(begin, strnlen(begin, end));
}

bool ProxyData::operator==(const ProxyData& other) const {
    if (this == &other) {
        return true;
    }
    // Host names compare without regard to case, as in DNS: "Proxy" equals "proxy" when type and
    // port agree.
    return type == other.type && port == other.port && strcasecmp(host.c_str(), other.host.c_str()) == 0;
}

std::string ProxyData::GetProxyTypeString(EnProxyType type) {
    switch (type) {
        case ProxyHttp:
            return "http://";
        case ProxyHttps:
            return "https://";
        case ProxyFtp:
            return "ftp://";
        default:
            return std::string();
    }
}

EnProxyType ProxyData::ParseProxyTypeString(const std::string& scheme) {
    if (strcasecmp(scheme.c_str(), "http") == 0) {
        return ProxyHttp;
    }
    if (strcasecmp(scheme.c_str(), "https") == 0) {
        return ProxyHttps;
    }
    if (strcasecmp(scheme.c_str(), "ftp") == 0) {
        return ProxyFtp;
    }
    return ProxyOtherScheme;
}

// Takes "scheme=host:port" or "host:port": "http=proxy:8080" gives ProxyHttp, "proxy" and 8080,
// while "proxy:8080" gives ProxyNoScheme. When host or port is missing it returns false with type
// already changed, but host and port kept.
bool ProxyData::ParseProxyString(const std::string& text) {
    std::string address = VEXConfig::stripSpaces(text);
    const std::vector<std::string> parts = VEXConfig::splitDroppingEmpty(address, '=');
    if (parts.size() < 2) {
        type = ProxyNoScheme;
    } else {
        type = ParseProxyTypeString(parts[0]);
        address = parts[1];
    }
    const std::vector<std::string> hostPort = VEXConfig::splitDroppingEmpty(address, ':');
    if (hostPort.size() < 2) {
        return false;
    }
    host = hostPort[0];
    port = static_cast<std::uint16_t>(std::strtol(hostPort[1].c_str(), nullptr, 10));
    return true;
}

bool ProxySettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_UseProxy, UseProxy);
    node.setAttribute(s_ProxyServer, proxy.host);
    node.setAttribute(s_ProxyPort, proxy.port);
    node.setAttribute(s_ProxyAuthRequired, ProxyAuthRequired);
    node.setAttribute(s_ProxyAuthLogin, identity.login);
    const std::vector<unsigned char> stored = encodeProxyPassword(identity.password, gProxyAuthPasswordEntropy);
    node.setAttributeBytes(s_ProxyAuthPassword, stored.data(), stored.size());
    return true;
}

bool ProxySettings::read(VEXConfig::DomNode& node) {
    if (!node.getAttribute(s_UseProxy, UseProxy)) {
        return false;
    }
    node.getOptionalAttribute(s_ProxyServer, proxy.host);
    std::uint32_t port = 0;
    if (!node.getAttribute(s_ProxyPort, port)) {
        return false;
    }
    proxy.port = static_cast<std::uint16_t>(port);
    if (!node.getAttribute(s_ProxyAuthRequired, ProxyAuthRequired)) {
        return false;
    }
    node.getOptionalAttribute(s_ProxyAuthLogin, identity.login);
    std::vector<unsigned char> stored(PROXY_PASSWORD_MAX);
    std::size_t count = 0;
    if (!node.getAttributeBytes(s_ProxyAuthPassword, stored.data(), count, stored.size())) {
        return false;
    }
    // Cuts the buffer to the bytes received. Left-over zero blocks would be decrypted too and,
    // standing after the 0xFF fill, would keep it from being stripped.
    stored.resize(count);
    identity.password = decodeProxyPassword(std::move(stored), gProxyAuthPasswordEntropy);
    return true;
}
