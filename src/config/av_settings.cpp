// The AV section records.
#include "config/av_settings.h"

#include <utility>

#include "common/package_info.h"
#include "config/cfg_array.h"

// Built from the literal install root, not from another file's constant, so it is whole
// whichever file's static initialisation runs first.
const std::string AVSettings::s_QuarantineFolder = std::string(TARVEL_INSTALL_ROOT) + "/Quarantine";

namespace {
// Names of the elements and the path attribute. The elements of the three scan settings records
// take their names from the record classes instead.
const char* const g_szQuarantinedPath = "QuarantinedPath";
const char* const g_szExclusions = "Exclusions";
const char* const g_szProfiles = "Profiles";
const char* const g_szSchedules = "Schedules";
const char* const g_szSettings = "Settings";
}  // namespace

// Exclusions are held by pointer, so a plain copy of the list would let an edit in one object show
// up in the other. The three settings records are plain values.
AVSettings::AVSettings(const AVSettings& other)
    : RealTime(other.RealTime),
      Manual(other.Manual),
      ScheduledScan(other.ScheduledScan),
      Exclusions(deepCopy(other.Exclusions)) {}

// Leaves the source with default settings and no exclusions.
AVSettings::AVSettings(AVSettings&& other) noexcept : AVSettings() {
    swap(other);
}

AVSettings& AVSettings::operator=(AVSettings other) {
    swap(other);
    return *this;
}

// Every non-static member has to appear here, because move and assignment go through this method.
// The quarantine folder is static and takes no part.
void AVSettings::swap(AVSettings& other) noexcept {
    std::swap(RealTime, other.RealTime);
    std::swap(Manual, other.Manual);
    std::swap(ScheduledScan, other.ScheduledScan);
    std::swap(Exclusions, other.Exclusions);
}

bool AVSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(g_szQuarantinedPath, s_QuarantineFolder);
    VEXConfig::DomNode exclusions = node.getSubNode(g_szExclusions);
    // Rebuilds the exclusions element from scratch, so entries of a longer, older list do not
    // survive. The settings records below just set their attributes.
    VEXConfig::writeArray(exclusions, Exclusions);
    VEXConfig::DomNode manual = node.getSubNode(AVManualSettings::s_Manual);
    Manual.write(manual);
    VEXConfig::DomNode realTime = node.getSubNode(AVRealTimeSettings::s_RealTime);
    RealTime.write(realTime);
    VEXConfig::DomNode scheduled = node.getSubNode(AVScheduledScanSettings::s_ScheduledScan);
    ScheduledScan.write(scheduled);
    return true;
}

// Not all-or-nothing: if RealTime fails, Exclusions and Manual are already replaced while
// ScheduledScan keeps its old values. Read into a fresh object when the old settings must survive
// a failure.
bool AVSettings::read(VEXConfig::DomNode& node) {
    VEXConfig::DomNode exclusions = node.getSubNode(g_szExclusions);
    if (!VEXConfig::readArray(exclusions, Exclusions)) {
        return false;
    }
    VEXConfig::DomNode manual = node.getSubNode(AVManualSettings::s_Manual);
    if (!Manual.read(manual)) {
        return false;
    }
    VEXConfig::DomNode realTime = node.getSubNode(AVRealTimeSettings::s_RealTime);
    if (!RealTime.read(realTime)) {
        return false;
    }
    VEXConfig::DomNode scheduled = node.getSubNode(AVScheduledScanSettings::s_ScheduledScan);
    return ScheduledScan.read(scheduled);
}

// Settings brings its own copy constructor, which duplicates the exclusions in the same way.
AVConfiguration::AVConfiguration(const AVConfiguration& other)
    : Settings(other.Settings), Profiles(deepCopy(other.Profiles)), Schedules(deepCopy(other.Schedules)) {}

AVConfiguration::AVConfiguration(AVConfiguration&& other) noexcept : AVConfiguration() {
    swap(other);
}

AVConfiguration& AVConfiguration::operator=(AVConfiguration other) {
    swap(other);
    return *this;
}

// The lists trade their storage and no record is copied, so a profile pointer held elsewhere stays
// valid but now belongs to the other configuration's list.
void AVConfiguration::swap(AVConfiguration& other) noexcept {
    Settings.swap(other.Settings);
    std::swap(Profiles, other.Profiles);
    std::swap(Schedules, other.Schedules);
}

// Each part gets its own named element, the same one read looks up. Three profiles written over
// five leave just A0 to A2.
bool AVConfiguration::write(VEXConfig::DomNode& node) const {
    VEXConfig::DomNode profiles = node.getSubNode(g_szProfiles);
    VEXConfig::writeArray(profiles, Profiles);
    VEXConfig::DomNode schedules = node.getSubNode(g_szSchedules);
    VEXConfig::writeArray(schedules, Schedules);
    VEXConfig::DomNode settings = node.getSubNode(g_szSettings);
    Settings.write(settings);
    return true;
}

// Reads in order and stops at the first failure. A profile that cannot be read empties Profiles
// and leaves Schedules and Settings untouched.
bool AVConfiguration::read(VEXConfig::DomNode& node) {
    VEXConfig::DomNode profiles = node.getSubNode(g_szProfiles);
    if (!VEXConfig::readArray(profiles, Profiles)) {
        return false;
    }
    VEXConfig::DomNode schedules = node.getSubNode(g_szSchedules);
    if (!VEXConfig::readArray(schedules, Schedules)) {
        return false;
    }
    VEXConfig::DomNode settings = node.getSubNode(g_szSettings);
    return Settings.read(settings);
}

std::shared_ptr<AVProfile> AVConfiguration::findProfileByName(const std::string& name) const {
    for (const auto& profile : Profiles) {
        // Null entries are skipped. The comparison is case-sensitive: "Daily" does not find
        // "daily".
        if (profile && profile->Name == name) {
            return profile;
        }
    }
    return nullptr;
}
