// The named configurations and the list that holds them.
#include "config/ksv_configurations.h"

#include <utility>

#include "common/logger.h"
#include "config/cfg_array.h"

// Stores a list of named configurations in the settings tree and loads it back. KSVConfigurations
// handles the header attributes and passes its vector to the array helpers; KSVConfiguration
// handles one element and gives its sections a sub-node apiece, except VEXDaemon, which works on
// the element itself. Both directions use the same name constants, so renaming one cuts off
// settings already stored. A read stops at the first required item that fails and leaves the
// members filled so far.
const UUID criticalAreasGUID("577E17D7-87B0-4299-95DE-C957CF7AE18E");
const UUID myComputerGUID("F140D794-60B6-4F00-9235-D6457AA25B22");

namespace {
const char* const g_szName = "Name";
const char* const g_szProductVersion = "ProductVersion";
const char* const g_szUID = "UID";
const char* const g_szVersion = "Version";
const char* const g_szAV = "AV";
const char* const g_szSettings = "Settings";
const char* const g_szStatData = "StateData";
const char* const g_szFileRating = CFileRatingSettings::s_fileRatingSettings;
const char* const g_szRlk = CRlkSettings::s_rlkSettings;
const char* const g_szBrontel = CBrontelSettings::s_brontel;

const char* const s_Active = "Active";
const char* const s_BaseVer = "BaseVer";
const char* const s_InstallPath = "InstallPath";
const char* const s_LastFullScan = "LastFullScan";
const char* const s_LastUpdate = "LastUpdate";
const char* const s_OnAccessDrvType = "OnAccessDrvType";
const char* const s_BaseUUID = "BaseUUID";
const char* const s_Num = "Num";
}  // namespace

bool KSVConfiguration::write(VEXConfig::DomNode& node) const {
    node.setAttribute(g_szName, Name);
    node.setAttribute(g_szProductVersion, ProductVersion);
    node.setAttribute(g_szUID, UID);
    node.setAttribute(g_szVersion, Version);
    VEXConfig::DomNode av = node.getSubNode(g_szAV);
    AV.write(av);
    VEXConfig::DomNode settings = node.getSubNode(g_szSettings);
    Settings.write(settings);
    // FileRating, Rlk and Brontel are written here although read() below skips them. Their section
    // versions have to be loaded before a write, or defaults replace the stored values.
    VEXConfig::DomNode fileRating = node.getSubNode(g_szFileRating);
    FileRating.write(fileRating);
    VEXConfig::DomNode rlk = node.getSubNode(g_szRlk);
    Rlk.write(rlk);
    VEXConfig::DomNode brontel = node.getSubNode(g_szBrontel);
    Brontel.write(brontel);
    VEXConfig::DomNode stateData = node.getSubNode(g_szStatData);
    StateData.write(stateData);
    // Gets the element itself, not a sub-node, and read() must do the same.
    VEXDaemon.write(node);
    return true;
}

bool KSVConfiguration::read(VEXConfig::DomNode& node) {
    if (!node.getAttribute(g_szName, Name) || !node.getAttribute(g_szProductVersion, ProductVersion) ||
        !node.getAttribute(g_szUID, UID) || !node.getAttribute(g_szVersion, Version)) {
        return false;
    }
    VEXConfig::DomNode av = node.getSubNode(g_szAV);
    if (!AV.read(av)) {
        TVL_LOG_ERROR("Failed to read AV configuration");
        return false;
    }
    VEXConfig::DomNode settings = node.getSubNode(g_szSettings);
    if (!Settings.read(settings)) {
        TVL_LOG_ERROR("Failed to read settings from configuration");
        return false;
    }
    VEXConfig::DomNode stateData = node.getSubNode(g_szStatData);
    if (!StateData.read(stateData)) {
        return false;
    }
    if (!VEXDaemon.read(node)) {
        TVL_LOG_ERROR("Failed to read daemon scanner settings configuration");
        return false;
    }
    return true;
}

// Starts from the defaults, so the swap leaves `other` with an empty list and default header
// values instead of an unspecified state.
KSVConfigurations::KSVConfigurations(KSVConfigurations&& other) noexcept : KSVConfigurations() {
    swap(other);
}

// The by-value parameter is built before the body runs, so a copy that throws leaves this object
// unchanged; the old contents go away with the parameter.
KSVConfigurations& KSVConfigurations::operator=(KSVConfigurations other) {
    swap(other);
    return *this;
}

// Has to name every data member: one added to the class but not here would be lost by moves and by
// assignment.
void KSVConfigurations::swap(KSVConfigurations& other) noexcept {
    std::swap(Active, other.Active);
    std::swap(BaseVer, other.BaseVer);
    std::swap(InstallPath, other.InstallPath);
    std::swap(LastFullScan, other.LastFullScan);
    std::swap(Num, other.Num);
    std::swap(LastUpdate, other.LastUpdate);
    std::swap(OnAccessDrvType, other.OnAccessDrvType);
    std::swap(configurations, other.configurations);
    std::swap(BaseUUID, other.BaseUUID);
}

bool KSVConfigurations::write(VEXConfig::DomNode& node) const {
    // Without this, a list cut from three entries to two would leave the old A2 behind.
    node.removeChildren();
    node.setAttribute(s_Active, Active);
    node.setAttribute(s_BaseVer, BaseVer);
    node.setAttribute(s_InstallPath, InstallPath);
    node.setAttribute(s_LastFullScan, LastFullScan);
    node.setAttribute(s_LastUpdate, LastUpdate);
    node.setAttribute(s_OnAccessDrvType, OnAccessDrvType);
    node.setAttribute(s_BaseUUID, BaseUUID.toString());
    // Taken from the vector because the member Num does not follow later changes to the list: Num
    // 3 with one entry erased stores 2.
    node.setAttribute(s_Num, static_cast<std::uint64_t>(configurations.size()));
    VEXConfig::writeArrayElements(node, configurations);
    return true;
}

bool KSVConfigurations::read(VEXConfig::DomNode& node) {
    if (!node.getAttribute(s_Active, Active) || !node.getAttribute(s_BaseVer, BaseVer) ||
        !node.getAttribute(s_InstallPath, InstallPath) || !node.getAttribute(s_LastFullScan, LastFullScan) ||
        !node.getAttribute(s_LastUpdate, LastUpdate)) {
        return false;
    }
    std::string baseUuid;
    node.getOptionalAttribute(s_BaseUUID, baseUuid);
    // A text that does not parse gives the empty UUID instead of failing the load.
    if (!BaseUUID.fromStr(baseUuid.c_str())) {
        BaseUUID.makeEmpty();
    }
    if (!node.getAttribute(s_OnAccessDrvType, OnAccessDrvType) || !node.getAttribute(s_Num, Num)) {
        return false;
    }
    // Needs Num from the step above, as it tells how many elements to fetch.
    if (!VEXConfig::readArrayElements(node, Num, configurations)) {
        Num = 0;
        return false;
    }
    return true;
}
