// The scanner daemon section.
#include "config/daemon_settings.h"

// Keeps the daemon's scan limits and worker pool numbers as text of child elements and loads them
// back. VEXDaemonSettings finds or creates the outer elements, hands "ScannerSettings" to its
// nested record and handles "ConnectionPool" itself. The nested record lets its AVScanSettings
// base go first in both directions and then adds its own fields. Reading stops at the first
// required value that fails, and the values stored up to then stay.
const char* const VEXDaemonScanSettings::s_DaemonScannerSettings = "ScannerSettings";
const char* const VEXDaemonScanSettings::s_ScanPriority = "ScanPriority";
const char* const VEXDaemonScanSettings::s_LogLevel = "LogLevel";
const char* const VEXDaemonScanSettings::s_MaxScriptFileSize = "MaxScriptFileSize";
const char* const VEXDaemonScanSettings::s_MaxDirDepth = "MaxDirDepth";
const char* const VEXDaemonScanSettings::s_LoadFormatCfg = "LoadFormatCfg";
const char* const VEXDaemonScanSettings::s_LoadScannerCfg = "LoadScannerCfg";
const char* const VEXDaemonScanSettings::s_maxStreamSize = "MaxStreamSize";
const char* const VEXDaemonScanSettings::s_UpdateTimeout = "UpdateTimeout";
const char* const VEXDaemonScanSettings::s_Flags = "Flags";

const char* const VEXDaemonSettings::s_Daemon = "VEXDaemon";
const char* const VEXDaemonSettings::s_ConnectionPool = "ConnectionPool";
const char* const VEXDaemonSettings::s_StartThreadNum = "StartThreadNum";
const char* const VEXDaemonSettings::s_StopThreadNum = "StopThreadNum";
const char* const VEXDaemonSettings::s_StepThreadNum = "StepThreadNum";
const char* const VEXDaemonSettings::s_LocalSocket = "LocalSocket";

bool VEXDaemonScanSettings::write(VEXConfig::DomNode& node) const {
    // The base must write first: setAttribute replaces the text of an existing element, so the
    // DaemonFlags written below decide what the shared "Flags" element holds.
    AVScanSettings::write(node);
    node.setAttribute(s_ScanPriority, ScanPriority);
    node.setAttribute(s_LogLevel, LogLevel);
    node.setAttribute(s_MaxScriptFileSize, MaxScriptFileSize);
    node.setAttribute(s_MaxDirDepth, MaxDirDepth);
    node.setAttribute(s_LoadFormatCfg, LoadFormatCfg);
    node.setAttribute(s_LoadScannerCfg, LoadScannerCfg);
    node.setAttribute(s_maxStreamSize, MaxStreamSize);
    node.setAttribute(s_UpdateTimeout, UpdateTimeout);
    node.setAttribute(s_Flags, DaemonFlags);
    return true;
}

bool VEXDaemonScanSettings::read(VEXConfig::DomNode& node) {
    // The chain stops at the first failure. If "LogLevel" is missing, ScanPriority already has the
    // file's value while LogLevel and the fields after it keep theirs, so a caller that gets false
    // holds a mixed record.
    return AVScanSettings::read(node) && node.getAttribute(s_ScanPriority, ScanPriority) &&
           node.getAttribute(s_LogLevel, LogLevel) && node.getAttribute(s_MaxScriptFileSize, MaxScriptFileSize) &&
           node.getAttribute(s_MaxDirDepth, MaxDirDepth) && node.getAttribute(s_LoadFormatCfg, LoadFormatCfg) &&
           node.getAttribute(s_LoadScannerCfg, LoadScannerCfg) && node.getAttribute(s_maxStreamSize, MaxStreamSize) &&
           node.getAttribute(s_UpdateTimeout, UpdateTimeout) && node.getAttribute(s_Flags, DaemonFlags);
}

bool VEXDaemonSettings::write(VEXConfig::DomNode& node) const {
    VEXConfig::DomNode daemon = node.getSubNode(s_Daemon);
    VEXConfig::DomNode scanner = daemon.getSubNode(VEXDaemonScanSettings::s_DaemonScannerSettings);
    ScannerSettings.write(scanner);
    VEXConfig::DomNode pool = daemon.getSubNode(s_ConnectionPool);
    pool.setAttribute(s_StartThreadNum, StartThreadNum);
    pool.setAttribute(s_StopThreadNum, StopThreadNum);
    pool.setAttribute(s_StepThreadNum, StepThreadNum);
    pool.setAttribute(s_LocalSocket, LocalSocket);
    return true;
}

bool VEXDaemonSettings::read(VEXConfig::DomNode& node) {
    // getSubNode appends what it does not find, so even a read can change the tree. With no daemon
    // section it leaves empty "VEXDaemon" and "ScannerSettings" elements behind and then fails on
    // the missing scan values.
    VEXConfig::DomNode daemon = node.getSubNode(s_Daemon);
    VEXConfig::DomNode scanner = daemon.getSubNode(VEXDaemonScanSettings::s_DaemonScannerSettings);
    // Returning here comes before the pool is looked up, so the thread numbers keep their values
    // and no "ConnectionPool" element is created.
    if (!ScannerSettings.read(scanner)) {
        return false;
    }
    VEXConfig::DomNode pool = daemon.getSubNode(s_ConnectionPool);
    if (!pool.getAttribute(s_StartThreadNum, StartThreadNum) || !pool.getAttribute(s_StopThreadNum, StopThreadNum) ||
        !pool.getAttribute(s_StepThreadNum, StepThreadNum)) {
        return false;
    }
    // The result is ignored on purpose of the rule that the socket is optional: its absence must
    // not turn a complete record into a failed read.
    pool.getAttribute(s_LocalSocket, LocalSocket);
    return true;
}
