// Scan targets, profiles, schedules and exclusions.
#include "config/av_items.h"

#include <cstdlib>
#include <utility>

#include "common/string_format.h"
#include "config/cfg_array.h"

namespace {
// Attribute and element names shared by the records below. Each write and its read use the same
// constant, so changing a value makes configurations stored earlier fail to read.
const char* const g_szFileName = "FileName";
const char* const g_szDeviceName = "DeviceName";
const char* const g_szFlags = "Flags";
const char* const g_szName = "Name";
const char* const g_szUID = "UID";
const char* const g_szTargets = "Targets";
const char* const g_szDayMask = "DaysMask";
const char* const g_szHour = "Hour";
const char* const g_szIsPM = "IsPM";
const char* const g_szMinute = "Minute";
const char* const g_szProfileName = "ProfileName";
}  // namespace

CfgFileName& CfgFileName::operator=(const CfgFileName& other) {
    if (this != &other) {
        DeviceName = other.DeviceName;
        FileName = other.FileName;
    }
    return *this;
}

bool CfgFileName::write(VEXConfig::DomNode& node) const {
    node.setAttribute(g_szDeviceName, DeviceName);
    node.setAttribute(g_szFileName, FileName);
    return true;
}

// Stops at the first attribute that fails, so a failure at FileName leaves DeviceName already
// replaced.
bool CfgFileName::read(VEXConfig::DomNode& node) {
    return node.getAttribute(g_szDeviceName, DeviceName) && node.getAttribute(g_szFileName, FileName);
}

std::string CfgFileName::toString() const {
    return "\"" + DeviceName + "\"";
}

// Starts from a default profile and swaps, so the source is left with type 0, an empty name and no
// targets.
AVProfile::AVProfile(AVProfile&& other) noexcept : AVProfile() {
    swap(other);
}

// The by-value parameter is copied or moved at the call, so one operator serves both cases and
// self-assignment. If that copy throws, this profile is unchanged.
AVProfile& AVProfile::operator=(AVProfile other) {
    swap(other);
    return *this;
}

// Goes member by member: std::swap on whole profiles would assign through operator=, which calls
// this method again without end. A new field must be added here, or moves and assignments lose it.
void AVProfile::swap(AVProfile& other) noexcept {
    std::swap(Flags, other.Flags);
    std::swap(Name, other.Name);
    std::swap(UID, other.UID);
    std::swap(Targets, other.Targets);
}

bool AVProfile::write(VEXConfig::DomNode& node) const {
    node.setAttribute(g_szFlags, string_format("%u", Flags));
    node.setAttribute(g_szName, Name);
    node.setAttribute(g_szUID, UID);
    VEXConfig::DomNode targets = node.getSubNode(g_szTargets);
    return VEXConfig::writeArray(targets, Targets);
}

bool AVProfile::read(VEXConfig::DomNode& node) {
    std::string type;
    if (!node.getAttribute(g_szFlags, type)) {
        return false;
    }
    // "2" gives type 2, while "7" and "abc" give 0. "-1" turns into a huge unsigned value and so
    // also gives 0.
    setProfileType(static_cast<std::uint32_t>(std::strtol(type.c_str(), nullptr, 10)));
    if (!node.getAttribute(g_szName, Name) || !node.getAttribute(g_szUID, UID)) {
        return false;
    }
    VEXConfig::DomNode targets = node.getSubNode(g_szTargets);
    return VEXConfig::readArray(targets, Targets);
}

std::string AVProfile::toString() const {
    std::string paths;
    for (const auto& target : Targets) {
        // Each target adds at least its two quotes, so an empty string here means the first
        // target. Paths /a and /b give "/a","/b".
        if (!paths.empty()) {
            paths += ',';
        }
        paths += target->toString();
    }
    return string_format("{\"Name\":\"%s\",\"UID\":\"%s\",\"Paths\":[%s]}", Name.c_str(), UID.toString().c_str(),
                         paths.c_str());
}

// The source ends up with the default schedule, DaysMask 127 included.
AVSchedule::AVSchedule(AVSchedule&& other) noexcept : AVSchedule() {
    swap(other);
}

AVSchedule& AVSchedule::operator=(AVSchedule other) {
    swap(other);
    return *this;
}

// As in AVProfile, each field must be listed here, since move and assignment both rely on it.
void AVSchedule::swap(AVSchedule& other) noexcept {
    std::swap(DaysMask, other.DaysMask);
    std::swap(Hour, other.Hour);
    std::swap(IsPM, other.IsPM);
    std::swap(Minute, other.Minute);
    std::swap(Name, other.Name);
    std::swap(ProfileName, other.ProfileName);
    std::swap(UID, other.UID);
}

bool AVSchedule::write(VEXConfig::DomNode& node) const {
    node.setAttribute(g_szDayMask, DaysMask);
    node.setAttribute(g_szHour, Hour);
    node.setAttribute(g_szIsPM, IsPM);
    node.setAttribute(g_szMinute, Minute);
    node.setAttribute(g_szName, Name);
    node.setAttribute(g_szProfileName, ProfileName);
    node.setAttribute(g_szUID, UID);
    return true;
}

// Evaluated left to right up to the first failure; fields before it already hold the stored
// values. readArrayElements drops such a half-read record.
bool AVSchedule::read(VEXConfig::DomNode& node) {
    return node.getAttribute(g_szDayMask, DaysMask) && node.getAttribute(g_szHour, Hour) &&
           node.getAttribute(g_szIsPM, IsPM) && node.getAttribute(g_szMinute, Minute) &&
           node.getAttribute(g_szName, Name) && node.getAttribute(g_szProfileName, ProfileName) &&
           node.getAttribute(g_szUID, UID);
}

std::string AVSchedule::toString() const {
    return string_format("<object UID=%s Name=\"%s\" ProfileName=\"%s\" DaysMask=%u Hour=%u Minute=%u IsPM=%u>",
                         UID.toString().c_str(), Name.c_str(), ProfileName.c_str(), DaysMask, Hour, Minute,
                         IsPM ? 1u : 0u);
}

// IsGroup reads Flags, so Flags has to be set in the initialiser list before the body runs. With
// flags 1 the name goes to GroupName; with flags 0 it fills both DeviceName and FileName.
CfgTarget::CfgTarget(std::string name, unsigned int flags) : Flags(flags) {
    if (IsGroup()) {
        GroupName = std::move(name);
    } else {
        // Copy first, move second: the other way round, DeviceName would be taken from a
        // moved-from string.
        DeviceName = name;
        FileName = std::move(name);
    }
}

CfgTarget& CfgTarget::operator=(const CfgTarget& other) {
    if (this != &other) {
        CfgFileName::operator=(other);
        GroupName = other.GroupName;
        Flags = other.Flags;
        UID = other.UID;
    }
    return *this;
}

bool CfgTarget::write(VEXConfig::DomNode& node) const {
    // A group stores its name under the DeviceName key and writes no FileName; Flags tells read
    // which form it has.
    if (IsGroup()) {
        node.setAttribute(g_szDeviceName, GroupName);
    } else {
        CfgFileName::write(node);
    }
    node.setAttribute(g_szFlags, Flags);
    node.setAttribute(g_szUID, UID);
    return true;
}

bool CfgTarget::read(VEXConfig::DomNode& node) {
    // Flags comes first because bit 0 decides how DeviceName is understood: 3 means a group, 2 a
    // file name pair.
    if (!node.getAttribute(g_szFlags, Flags)) {
        return false;
    }
    if (IsGroup() ? !node.getAttribute(g_szDeviceName, GroupName) : !CfgFileName::read(node)) {
        return false;
    }
    return node.getAttribute(g_szUID, UID);
}
