// CfgNode: the settings record that every section of the configuration file derives from.
#pragma once

#include "config/dom_node.h"

class CfgNode {
public:
    // Both work on the element the caller hands over and touch only the values below it.
    virtual bool write(VEXConfig::DomNode& node) const = 0;
    virtual bool read(VEXConfig::DomNode& node) = 0;
    virtual ~CfgNode() = default;
};
