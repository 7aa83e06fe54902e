// ZkmSettings ("Options\ZKM"): the remote-management server record.
#pragma once

#include <cstdint>
#include <string>

#include "config/cfg_node.h"

class ZkmSettings : public CfgNode {
public:
    static constexpr std::size_t PASSWORD_HASH_SIZE = 20;

    bool write(VEXConfig::DomNode& node) const override;
    // Strict up to PasswordHash (later fields keep their values after a failure); the server
    // address and port are kept when missing.
    bool read(VEXConfig::DomNode& node) override;

    bool RemoteMode = false;
    bool AllowLocalAdmin = false;
    bool AllowComputerAdmin = false;
    unsigned char PasswordHash[PASSWORD_HASH_SIZE] = {};
    std::string ZkmServerAddr;
    std::uint32_t ZkmServerPort = 0;
};
