// StateData ("StateData" below each named configuration): the last message and detection time.
#pragma once

#include <cstdint>
#include <string>

#include "config/cfg_node.h"

class StateData : public CfgNode {
public:
    bool write(VEXConfig::DomNode& node) const override;
    // Always true; a time that is missing or not a decimal number keeps the current value.
    bool read(VEXConfig::DomNode& node) override;

    bool markMalwareDetectedNow();
    // Seconds since the last detection, cut to 32 bits.
    bool getLastMalwareDetectedtimeAgo(int& seconds) const;

    std::string LastMessageID;
    std::int64_t LastMalwareDetectedTime = 0;  // seconds since the epoch
};
