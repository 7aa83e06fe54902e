// The scan settings records of the AV section: AVScanSettings and its manual, scheduled and
// real-time variants. The flag words are opaque masks to this library.
#pragma once

#include <cstdint>

#include "config/cfg_node.h"

class AVScanSettings : public CfgNode {
public:
    static const char* const s_Flags;            // "Flags"
    static const char* const s_HeurLevel;        // "HeurLevel"
    static const char* const s_MaxScanFileSize;  // "MaxScanFileSize"

    AVScanSettings() = default;
    explicit AVScanSettings(unsigned int flags) : Flags(flags) {}
    AVScanSettings(const AVScanSettings& other) = default;
    AVScanSettings& operator=(AVScanSettings other);

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    std::uint32_t Flags = 0;
    std::uint32_t MaxScanFileSize = 20;
    std::uint32_t HeurLevel = 0;
};

void swap(AVScanSettings& a, AVScanSettings& b);

class AVManualSettings : public AVScanSettings {
public:
    static const char* const s_Manual;  // "Manual"
    AVManualSettings() : AVScanSettings(480) {}
};

class AVScheduledScanSettings : public AVScanSettings {
public:
    static const char* const s_ScheduledScan;  // "ScheduledScan"
    AVScheduledScanSettings() : AVScanSettings(1760) {}
};

class AVRealTimeSettings : public AVScanSettings {
public:
    static const char* const s_RealTime;          // "RealTime"
    static const char* const s_ScanningMode;      // "ScanningMode"
    static const char* const s_MaxFileScanTime;   // "MaxFileScanTime"
    static const char* const s_MaxAlertDuration;  // "MaxAlertDuration"

    AVRealTimeSettings() : AVScanSettings(864) {}

    bool write(VEXConfig::DomNode& node) const override;
    // A stored ScanningMode other than 0 reads as 1.
    bool read(VEXConfig::DomNode& node) override;

    std::uint32_t ScanningMode = 1;  // 0 or 1
    std::uint32_t MaxFileScanTime = 60;
    std::uint32_t MaxAlertDuration = 120;
};
