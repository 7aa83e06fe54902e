// The named configurations: KSVConfigurations ("TARVEL\Selvaris\Configurations", the header
// values and the list A0, A1, ...) and KSVConfiguration (one An with its sections).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "config/av_settings.h"
#include "config/cfg_node.h"
#include "config/cloud_settings.h"
#include "config/daemon_settings.h"
#include "config/ksv_settings.h"
#include "config/state_data.h"

// UIDs of the two predefined scan profiles: the critical areas and the whole computer.
extern const UUID criticalAreasGUID;  // 577E17D7-87B0-4299-95DE-C957CF7AE18E
extern const UUID myComputerGUID;     // F140D794-60B6-4F00-9235-D6457AA25B22

class KSVConfiguration : public CfgNode {
public:
    KSVConfiguration() = default;
    KSVConfiguration(const KSVConfiguration& other) = default;  // every section copied
    KSVConfiguration& operator=(const KSVConfiguration& other) = default;

    // Writes the values and every section into its element An; always true.
    bool write(VEXConfig::DomNode& node) const override;
    // Reads the values, AV, Settings, StateData and VEXDaemon. FileRating, Rlk and Brontel are
    // read by the section versions, so this alone keeps their defaults.
    bool read(VEXConfig::DomNode& node) override;

    // The remote-management exchange document (attributes, root "Configurations"), appended to
    // an empty document.
    void getConfigForTORQ(VEXConfig::DomDocument& document) const;
    // Applies such a document's name, product version, logging switch, scan settings,
    // exclusions, profiles and schedules. False at the first missing required element; what
    // was applied before stays. The document is outside input: validate the result before use.
    bool setConfigFromTORQ(const VEXConfig::DomNode& node);

    std::string Name;
    std::string ProductVersion;
    UUID UID;
    std::uint32_t Version = 0;
    AVConfiguration AV;
    KSVSettings Settings;
    CFileRatingSettings FileRating;
    CRlkSettings Rlk;
    CBrontelSettings Brontel;
    ::StateData StateData;
    VEXDaemonSettings VEXDaemon;
};

class KSVConfigurations : public CfgNode {
public:
    KSVConfigurations() = default;
    // A copy shares the configuration objects with its source.
    KSVConfigurations(const KSVConfigurations& other) = default;
    KSVConfigurations(KSVConfigurations&& other) noexcept;
    KSVConfigurations& operator=(KSVConfigurations other);
    void swap(KSVConfigurations& other) noexcept;

    // Rebuilds the element: every child is removed first. Always true.
    bool write(VEXConfig::DomNode& node) const override;
    // False at the first failure; a configuration that fails empties the list and sets Num 0.
    bool read(VEXConfig::DomNode& node) override;

    std::uint32_t Active = 0;
    std::uint32_t BaseVer = 0;
    std::string InstallPath;
    std::uint64_t LastFullScan = 0;
    std::uint32_t Num = 0;  // as read; the writer writes the list length
    std::uint64_t LastUpdate = 0;
    std::uint32_t OnAccessDrvType = 0;
    std::vector<std::shared_ptr<KSVConfiguration>> configurations;
    UUID BaseUUID;
};
