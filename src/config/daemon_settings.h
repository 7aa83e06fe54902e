// The scanner daemon section ("VEXDaemon" below a named configuration): its scan limits and
// its worker pool.
#pragma once

#include <cstdint>
#include <string>

#include "config/av_scan_settings.h"

class VEXDaemonScanSettings : public AVScanSettings {
public:
    static const char* const s_DaemonScannerSettings;  // "ScannerSettings"
    static const char* const s_ScanPriority;
    static const char* const s_LogLevel;
    static const char* const s_MaxScriptFileSize;
    static const char* const s_MaxDirDepth;
    static const char* const s_LoadFormatCfg;
    static const char* const s_LoadScannerCfg;
    static const char* const s_maxStreamSize;
    static const char* const s_UpdateTimeout;
    static const char* const s_Flags;  // "Flags" again: DaemonFlags shares the base's element

    VEXDaemonScanSettings() : AVScanSettings(416) {}

    // The one "Flags" element ends up holding DaemonFlags, and both fields read it back.
    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    std::uint32_t ScanPriority = 2;
    std::uint32_t LogLevel = 0;
    std::uint32_t MaxScriptFileSize = 0;
    std::uint32_t MaxDirDepth = 0;
    std::uint32_t LoadFormatCfg = 0xFFFFFFFFu;
    std::uint32_t LoadScannerCfg = 0xFFFFFFFFu;
    std::uint32_t MaxStreamSize = 0;
    std::uint32_t UpdateTimeout = 0;
    std::uint32_t DaemonFlags = 0;
};

class VEXDaemonSettings : public CfgNode {
public:
    static const char* const s_Daemon;          // "VEXDaemon"
    static const char* const s_ConnectionPool;  // "ConnectionPool"
    static const char* const s_StartThreadNum;
    static const char* const s_StopThreadNum;
    static const char* const s_StepThreadNum;
    static const char* const s_LocalSocket;

    // Both take the configuration's element An and find or create "VEXDaemon" below it.
    bool write(VEXConfig::DomNode& node) const override;
    // A missing or empty LocalSocket keeps the current text.
    bool read(VEXConfig::DomNode& node) override;

    VEXDaemonScanSettings ScannerSettings;
    std::uint32_t StartThreadNum = 4;
    std::uint32_t StopThreadNum = 16;
    std::uint32_t StepThreadNum = 4;
    std::string LocalSocket;
};
