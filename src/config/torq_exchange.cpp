// The remote-management exchange document: export of a configuration and import into one.
#include "config/torq_exchange.h"

#include "config/ksv_configurations.h"

namespace {

// Converts a configuration to an XML document and back. getConfigForTORQ builds the tree from the
// root down through the append steps; setConfigFromTORQ walks the same tree through the matching
// restore steps, which change the configuration in place. Both directions rely on the same element
// and attribute names, so a renamed one must change on both sides. A single value missing from the
// XML keeps its current content, while the exclusion, profile and schedule lists are replaced as a
// whole. An import that lacks a required section returns false with the earlier steps already
// applied.
const char* const s_Configurations = "Configurations";
const char* const s_AV = "AV";
const char* const s_Settings = "Settings";
const char* const s_AVLoging = "AVLoging";
const char* const s_Exclusions = "Exclusions";
const char* const s_File = "File";
const char* const s_Profiles = "Profiles";
const char* const s_Profile = "Profile";
const char* const s_Schedules = "Schedules";
const char* const s_Schedule = "Schedule";
const char* const s_Targets = "Targets";
const char* const s_Target = "Target";
const char* const s_Name = "Name";
const char* const s_UID = "UID";
const char* const s_Flags = "Flags";

// The node is a pugixml handle, so the copy passed by value still changes the document. The stored
// text ends at the first NUL.
void appendText(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(value.c_str());
}

// Picks pugixml's unsigned overload, so a value with the top bit set stays positive: 4294967295 is
// written as that number and not as -1.
void appendUnsigned(pugi::xml_node node, const char* name, unsigned int value) {
    node.append_attribute(name).set_value(value);
}

void appendBool(pugi::xml_node node, const char* name, bool value) {
    // The exact lower-case word matters: the import compares AVLoging with "true".
    node.append_attribute(name).set_value(value ? "true" : "false");
}

// The attribute's text as a UUID when it is canonical UUID text; `uid` stays otherwise.
void restoreUid(const pugi::xml_node& node, UUID& uid) {
    const pugi::xml_attribute attribute = node.attribute(s_UID);
    // The check precedes the UUID constructor, so absent or malformed text never reaches it and a
    // new record keeps the UID it was created with.
    if (attribute && !UUID::isUUIDString(attribute.value()).empty()) {
        uid = UUID(attribute.value());
    }
}

void restoreText(const pugi::xml_node& node, const char* name, std::string& value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    // A present but empty attribute clears the value; only an absent one leaves it alone.
    if (attribute) {
        value = attribute.value();
    }
}

void restoreUnsigned(const pugi::xml_node& node, const char* name, std::uint32_t& value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (attribute) {
        // as_uint gives 0 for text without a number, so Flags="abc" stores 0 while a missing Flags
        // keeps the old value.
        value = attribute.as_uint();
    }
}

}  // namespace

void appendScanSettings(VEXConfig::DomNode& node, const AVScanSettings& settings) {
    appendUnsigned(node, AVScanSettings::s_Flags, settings.Flags);
    appendUnsigned(node, AVScanSettings::s_MaxScanFileSize, settings.MaxScanFileSize);
    appendUnsigned(node, AVScanSettings::s_HeurLevel, settings.HeurLevel);
}

void appendManualScan(VEXConfig::DomNode& settingsNode, const AVConfiguration& av) {
    VEXConfig::DomNode manual = settingsNode.append_child(AVManualSettings::s_Manual);
    appendScanSettings(manual, av.Settings.Manual);
}

void appendRealTime(VEXConfig::DomNode& settingsNode, const AVConfiguration& av) {
    const AVRealTimeSettings& realTime = av.Settings.RealTime;
    VEXConfig::DomNode node = settingsNode.append_child(AVRealTimeSettings::s_RealTime);
    // The shared scan attributes and the real-time ones sit on the same element, so their names
    // must stay distinct: a lookup by name finds only the first match.
    appendScanSettings(node, realTime);
    appendUnsigned(node, AVRealTimeSettings::s_MaxAlertDuration, realTime.MaxAlertDuration);
    appendUnsigned(node, AVRealTimeSettings::s_MaxFileScanTime, realTime.MaxFileScanTime);
    appendUnsigned(node, AVRealTimeSettings::s_ScanningMode, realTime.ScanningMode);
}

void appendScheduledScan(VEXConfig::DomNode& settingsNode, const AVConfiguration& av) {
    VEXConfig::DomNode scheduled = settingsNode.append_child(AVScheduledScanSettings::s_ScheduledScan);
    appendScanSettings(scheduled, av.Settings.ScheduledScan);
}

void appendExclusions(VEXConfig::DomNode& settingsNode, const AVConfiguration& av) {
    // Created even for an empty list, because restoreExclusions fails when the element is absent
    // but reads an empty one as no exclusions. The entries are dereferenced directly, so the list
    // must hold no null pointers.
    pugi::xml_node exclusions = settingsNode.append_child(s_Exclusions);
    for (const auto& exclusion : av.Settings.Exclusions) {
        pugi::xml_node file = exclusions.append_child(s_File);
        appendUnsigned(file, s_Flags, exclusion->Flags);
        appendText(file, "Filename", exclusion->FileName);
        // A group keeps its name where the settings file keeps it: in the device name.
        appendText(file, "DeviceName", exclusion->IsGroup() ? exclusion->GroupName : exclusion->DeviceName);
        appendText(file, s_UID, exclusion->UID.toString());
    }
}

void appendProfiles(VEXConfig::DomNode& node, const AVConfiguration& av) {
    for (const auto& profile : av.Profiles) {
        pugi::xml_node element = node.append_child(s_Profile);
        appendText(element, s_Name, profile->Name);
        appendText(element, s_UID, profile->UID.toString());
        // Written signed, matching as_int in restoreProfiles: 4294967295 goes out as -1, and the
        // cast back to unsigned there gives 4294967295 again.
        element.append_attribute(s_Flags).set_value(static_cast<int>(profile->Flags));
        // From here through ScanSettings the values are constants, the same for each profile and
        // independent of the configuration. restoreProfiles reads none of them back.
        appendText(element, "ScheduleType", "1");
        appendText(element, "ScheduleDoW", "64");
        appendText(element, "ScheduleDoM", "0");
        appendText(element, "ScheduleFlags", "3");
        appendText(element, "ScheduleTime", "946756800");
        appendText(element.append_child("Region"), s_UID, "{25525D1C-8A63-4E70-8141-A48D3A9278B5}");
        pugi::xml_node scan = element.append_child("ScanSettings");
        appendText(scan, "Flags", "928");
        appendText(scan, "MaxScanFileSize", "40");
        appendText(scan, "HeurLevel", "65536");
        appendText(scan, "ScanPriority", "0");
        appendText(scan, "DefaultAction", "65537");
        appendText(scan, "EnableBoost", "true");
        appendText(scan, "AVProfileDetectUnwantApp", "true");
        pugi::xml_node targets = element.append_child(s_Targets);
        for (const auto& target : profile->Targets) {
            pugi::xml_node t = targets.append_child(s_Target);
            // Both attributes are written even when empty, so the entry is not taken for a Target
            // without attributes, which restoreProfiles skips.
            appendText(t, "FileName", target->FileName);
            appendText(t, "DeviceName", target->DeviceName);
        }
    }
}

void appendSchedules(VEXConfig::DomNode& node, const AVConfiguration& av) {
    for (const auto& schedule : av.Schedules) {
        pugi::xml_node element = node.append_child(s_Schedule);
        appendText(element, s_Name, schedule->Name);
        appendText(element, "ProfileName", schedule->ProfileName);
        appendUnsigned(element, "DaysMask", schedule->DaysMask);
        // Hour and IsPM travel as separate values without conversion: Hour 9 with IsPM true
        // becomes Hour="9" IsPM="true", and restoreSchedules reads the pair back the same way.
        appendUnsigned(element, "Hour", schedule->Hour);
        appendUnsigned(element, "Minute", schedule->Minute);
        appendBool(element, "IsPM", schedule->IsPM);
        appendText(element, s_UID, schedule->UID.toString());
    }
}

void KSVConfiguration::getConfigForTORQ(VEXConfig::DomDocument& document) const {
    // Nodes are appended and nothing is cleared, so the caller passes an empty document; the
    // declaration has to come before the root element.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = document.append_child(s_Configurations);
    appendText(root, s_Name, Name);
    appendText(root, "ProductVersion", ProductVersion);
    pugi::xml_node av = root.append_child(s_AV);
    VEXConfig::DomNode settings = av.append_child(s_Settings);
    // This flag comes from the configuration's own Settings, although it is stored beside the scan
    // settings, which come from AV.Settings.
    appendBool(settings, s_AVLoging, Settings.AVLoging);
    appendManualScan(settings, AV);
    appendRealTime(settings, AV);
    appendScheduledScan(settings, AV);
    appendExclusions(settings, AV);
    // The list elements exist even when there are no entries, since setConfigFromTORQ returns
    // false without them.
    VEXConfig::DomNode profiles = av.append_child(s_Profiles);
    appendProfiles(profiles, AV);
    VEXConfig::DomNode schedules = av.append_child(s_Schedules);
    appendSchedules(schedules, AV);
}

bool restoreScanSettings(const VEXConfig::DomNode& node, AVScanSettings& settings) {
    if (!node) {
        return false;
    }
    // Each attribute is optional: if only HeurLevel="2" is present, HeurLevel becomes 2 and the
    // other two fields keep their values.
    restoreUnsigned(node, AVScanSettings::s_Flags, settings.Flags);
    restoreUnsigned(node, AVScanSettings::s_MaxScanFileSize, settings.MaxScanFileSize);
    restoreUnsigned(node, AVScanSettings::s_HeurLevel, settings.HeurLevel);
    return true;
}

bool restoreManualScan(const VEXConfig::DomNode& settingsNode, AVConfiguration& av) {
    // child() gives a null node for a missing element, which restoreScanSettings reports as false.
    return restoreScanSettings(settingsNode.child(AVManualSettings::s_Manual), av.Settings.Manual);
}

bool restoreRealTime(const VEXConfig::DomNode& settingsNode, AVConfiguration& av) {
    const VEXConfig::DomNode node = settingsNode.child(AVRealTimeSettings::s_RealTime);
    AVRealTimeSettings& realTime = av.Settings.RealTime;
    if (!restoreScanSettings(node, realTime)) {
        return false;
    }
    restoreUnsigned(node, AVRealTimeSettings::s_MaxAlertDuration, realTime.MaxAlertDuration);
    restoreUnsigned(node, AVRealTimeSettings::s_MaxFileScanTime, realTime.MaxFileScanTime);
    const pugi::xml_attribute mode = node.attribute(AVRealTimeSettings::s_ScanningMode);
    if (mode) {
        // Any nonzero number becomes 1, so "2" is stored as 1; text without a number gives 0. A
        // missing attribute keeps the current mode.
        realTime.ScanningMode = mode.as_int() != 0 ? 1 : 0;
    }
    return true;
}

bool restoreScheduledScan(const VEXConfig::DomNode& settingsNode, AVConfiguration& av) {
    return restoreScanSettings(settingsNode.child(AVScheduledScanSettings::s_ScheduledScan), av.Settings.ScheduledScan);
}

bool restoreExclusions(const VEXConfig::DomNode& settingsNode, AVConfiguration& av) {
    const pugi::xml_node exclusions = settingsNode.child(s_Exclusions);
    // Tested before the list is cleared, so a missing element leaves the old exclusions in place,
    // while an empty one removes them.
    if (!exclusions) {
        return false;
    }
    auto& list = av.Settings.Exclusions;
    list.clear();
    for (const pugi::xml_node& file : exclusions.children(s_File)) {
        auto exclusion = std::make_shared<CfgTarget>("", 0);
        restoreUnsigned(file, s_Flags, exclusion->Flags);
        restoreText(file, "Filename", exclusion->FileName);
        // The same text fills both names, because the export puts a group's name in DeviceName.
        // Whichever field IsGroup() selects later then holds it.
        restoreText(file, "DeviceName", exclusion->DeviceName);
        restoreText(file, "DeviceName", exclusion->GroupName);
        restoreUid(file, exclusion->UID);
        list.push_back(exclusion);
    }
    return true;
}

void restoreProfiles(const VEXConfig::DomNode& node, AVConfiguration& av) {
    // Profiles are rebuilt, not merged by UID or name: an attribute missing from the XML leaves
    // the default of a new AVProfile, not the value of the profile it replaces.
    av.Profiles.clear();
    for (const pugi::xml_node& element : node.children(s_Profile)) {
        auto profile = std::make_shared<AVProfile>();
        restoreText(element, s_Name, profile->Name);
        restoreUid(element, profile->UID);
        const pugi::xml_attribute type = element.attribute(s_Flags);
        if (type) {
            profile->setProfileType(static_cast<unsigned int>(type.as_int()));
        }
        // A profile without a Targets element is still accepted: children() of a null node is an
        // empty range, so its target list gets no entries.
        for (const pugi::xml_node& t : element.child(s_Targets).children(s_Target)) {
            if (!t.first_attribute()) {
                continue;
            }
            auto target = std::make_shared<CfgFileName>();
            restoreText(t, "FileName", target->FileName);
            restoreText(t, "DeviceName", target->DeviceName);
            profile->Targets.push_back(target);
        }
        av.Profiles.push_back(profile);
    }
}

void restoreSchedules(const VEXConfig::DomNode& node, AVConfiguration& av) {
    av.Schedules.clear();
    for (const pugi::xml_node& element : node.children(s_Schedule)) {
        auto schedule = std::make_shared<AVSchedule>();
        restoreText(element, s_Name, schedule->Name);
        restoreText(element, "ProfileName", schedule->ProfileName);
        restoreUnsigned(element, "DaysMask", schedule->DaysMask);
        restoreUnsigned(element, "Hour", schedule->Hour);
        restoreUnsigned(element, "Minute", schedule->Minute);
        const pugi::xml_attribute isPM = element.attribute("IsPM");
        if (isPM) {
            // as_bool looks at the first character, so "1", "true" and "yes" all mean true here,
            // unlike the exact comparison used for AVLoging.
            schedule->IsPM = isPM.as_bool();
        }
        restoreUid(element, schedule->UID);
        av.Schedules.push_back(schedule);
    }
}

// `node` is the Configurations element itself, not the document, since the name and version are
// read from its attributes. False does not roll back: values restored before the missing section
// was found stay changed.
bool KSVConfiguration::setConfigFromTORQ(const VEXConfig::DomNode& node) {
    if (!node) {
        return false;
    }
    restoreText(node, "ProductVersion", ProductVersion);
    restoreText(node, s_Name, Name);
    const VEXConfig::DomNode av = node.child(s_AV);
    // Looking below a null `av` is allowed and yields another null node, so one test covers both
    // levels.
    const VEXConfig::DomNode settings = av.child(s_Settings);
    if (!av || !settings) {
        return false;
    }
    const pugi::xml_attribute logging = settings.attribute(s_AVLoging);
    if (logging) {
        // Only the exact text "true" turns logging on; "1" or "True" turns it off, and a missing
        // attribute keeps the setting.
        Settings.AVLoging = std::string(logging.value()) == "true";
    }
    // The steps run left to right and stop at the first failure: without ScheduledScan, the manual
    // and real-time values are already replaced and the exclusions are untouched.
    if (!restoreManualScan(settings, AV) || !restoreRealTime(settings, AV) || !restoreScheduledScan(settings, AV) ||
        !restoreExclusions(settings, AV)) {
        return false;
    }
    const VEXConfig::DomNode profiles = av.child(s_Profiles);
    if (!profiles) {
        return false;
    }
    restoreProfiles(profiles, AV);
    const VEXConfig::DomNode schedules = av.child(s_Schedules);
    // By this point the profile list has been replaced, so a document without Schedules returns
    // false with new profiles beside the old schedules.
    if (!schedules) {
        return false;
    }
    restoreSchedules(schedules, AV);
    return true;
}
