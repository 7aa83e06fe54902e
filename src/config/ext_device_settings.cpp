// The external device switches, stored as yes/no values.
#include "config/ext_device_settings.h"

// Stores two switches as "yes" or "no" child elements and reads them back in the same order. A
// read stops at the first missing value, so Enable may already have changed when it fails.
const char* const CExtDeviceSettings::sExtDevice = "ExternDevice";

namespace {
const char* const s_Enable = "Enable";
const char* const s_EnableLogging = "EnableLogging";
}  // namespace

bool CExtDeviceSettings::write(VEXConfig::DomNode& node) const {
    node.setAttributeBoolStr(s_Enable, Enable);
    node.setAttributeBoolStr(s_EnableLogging, EnableLogging);
    return true;
}

bool CExtDeviceSettings::read(VEXConfig::DomNode& node) {
    return node.getAttributeBoolStr(s_Enable, Enable) && node.getAttributeBoolStr(s_EnableLogging, EnableLogging);
}
