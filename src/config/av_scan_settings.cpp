// Scan settings records.
#include "config/av_scan_settings.h"

#include <utility>

// Stores and loads scan settings as attributes of one configuration node per record. The base
// class handles the three shared values; the real-time record calls it and then adds three values
// of its own, while the manual and scheduled records use the base code unchanged. A read stops at
// the first attribute that fails and keeps the values read before it.
const char* const AVScanSettings::s_Flags = "Flags";
const char* const AVScanSettings::s_HeurLevel = "HeurLevel";
const char* const AVScanSettings::s_MaxScanFileSize = "MaxScanFileSize";
const char* const AVManualSettings::s_Manual = "Manual";
const char* const AVScheduledScanSettings::s_ScheduledScan = "ScheduledScan";
const char* const AVRealTimeSettings::s_RealTime = "RealTime";
const char* const AVRealTimeSettings::s_ScanningMode = "ScanningMode";
const char* const AVRealTimeSettings::s_MaxFileScanTime = "MaxFileScanTime";
const char* const AVRealTimeSettings::s_MaxAlertDuration = "MaxAlertDuration";

AVScanSettings& AVScanSettings::operator=(AVScanSettings other) {
    // Calls the free function below; std::swap would assign through this operator again and never
    // end.
    swap(*this, other);
    return *this;
}

// Exchanges just the base values; those a derived record adds stay where they are.
void swap(AVScanSettings& a, AVScanSettings& b) {
    std::swap(a.Flags, b.Flags);
    std::swap(a.MaxScanFileSize, b.MaxScanFileSize);
    std::swap(a.HeurLevel, b.HeurLevel);
}

bool AVScanSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_Flags, Flags);
    node.setAttribute(s_HeurLevel, HeurLevel);
    node.setAttribute(s_MaxScanFileSize, MaxScanFileSize);
    return true;
}

bool AVScanSettings::read(VEXConfig::DomNode& node) {
    return node.getAttribute(s_Flags, Flags) && node.getAttribute(s_HeurLevel, HeurLevel) &&
           node.getAttribute(s_MaxScanFileSize, MaxScanFileSize);
}

bool AVRealTimeSettings::write(VEXConfig::DomNode& node) const {
    AVScanSettings::write(node);
    node.setAttribute(s_ScanningMode, ScanningMode);
    node.setAttribute(s_MaxFileScanTime, MaxFileScanTime);
    node.setAttribute(s_MaxAlertDuration, MaxAlertDuration);
    return true;
}

bool AVRealTimeSettings::read(VEXConfig::DomNode& node) {
    if (!AVScanSettings::read(node) || !node.getAttribute(s_ScanningMode, ScanningMode)) {
        return false;
    }
    // Brings the mode into its 0 or 1 range, so a stored 5 becomes 1.
    ScanningMode = ScanningMode != 0 ? 1 : 0;
    return node.getAttribute(s_MaxFileScanTime, MaxFileScanTime) &&
           node.getAttribute(s_MaxAlertDuration, MaxAlertDuration);
}
