// config::CClientSettings ("TARVEL\Selvaris\ClientSettings"): the cloud-analysis API key.
#pragma once

#include <string>

#include "config/cfg_node.h"

namespace config {

class CClientSettings : public CfgNode {
public:
    static const char* const s_clientSettings;  // "ClientSettings"
    static const char* const s_brontelApiKey;   // "BrontelApiKey"

    // Writes the key and stamps the element with version "2".
    bool write(VEXConfig::DomNode& node) const override;
    // The key is optional; always true.
    bool read(VEXConfig::DomNode& node) override;

    bool operator==(const CClientSettings& other) const { return BrontelApiKey == other.BrontelApiKey; }
    bool operator!=(const CClientSettings& other) const { return !(*this == other); }

    std::string BrontelApiKey;  // a secret: never logged
};

}  // namespace config
