// CExtDeviceSettings ("Options\ExternDevice"): the external device switches.
#pragma once

#include "config/cfg_node.h"

// Holds two independent switches that write and read move to and from a configuration node, and
// compares records by both. Until a read succeeds in storing them, devices start disabled and
// logging enabled.
class CExtDeviceSettings : public CfgNode {
public:
    static const char* const sExtDevice;  // "ExternDevice"

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    bool operator==(const CExtDeviceSettings& other) const {
        return Enable == other.Enable && EnableLogging == other.EnableLogging;
    }
    bool operator!=(const CExtDeviceSettings& other) const { return !(*this == other); }

    bool Enable = false;
    bool EnableLogging = true;
};
