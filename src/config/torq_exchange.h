// The steps of the remote-management exchange document, which keeps every value in an XML
// attribute: append* build its elements from a configuration's AV section, restore* read them.
#pragma once

#include "config/av_settings.h"
#include "config/dom_node.h"

// The three scan attributes "Flags", "MaxScanFileSize", "HeurLevel" on `node` itself.
void appendScanSettings(VEXConfig::DomNode& node, const AVScanSettings& settings);
// Below "Settings": one element each, with the values of its own record.
void appendManualScan(VEXConfig::DomNode& settingsNode, const AVConfiguration& av);
void appendRealTime(VEXConfig::DomNode& settingsNode, const AVConfiguration& av);
void appendScheduledScan(VEXConfig::DomNode& settingsNode, const AVConfiguration& av);
void appendExclusions(VEXConfig::DomNode& settingsNode, const AVConfiguration& av);
// One "Profile" or "Schedule" child of `node` per entry.
void appendProfiles(VEXConfig::DomNode& node, const AVConfiguration& av);
void appendSchedules(VEXConfig::DomNode& node, const AVConfiguration& av);

// False only for a null element.
bool restoreScanSettings(const VEXConfig::DomNode& node, AVScanSettings& settings);
// Each false when its element is missing below "Settings".
bool restoreManualScan(const VEXConfig::DomNode& settingsNode, AVConfiguration& av);
bool restoreRealTime(const VEXConfig::DomNode& settingsNode, AVConfiguration& av);
bool restoreScheduledScan(const VEXConfig::DomNode& settingsNode, AVConfiguration& av);
bool restoreExclusions(const VEXConfig::DomNode& settingsNode, AVConfiguration& av);
// Replace the lists from the "Profile" or "Schedule" children of `node`.
void restoreProfiles(const VEXConfig::DomNode& node, AVConfiguration& av);
void restoreSchedules(const VEXConfig::DomNode& node, AVConfiguration& av);
