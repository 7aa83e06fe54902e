// The AV section of a named configuration ("AV" below An): AVSettings (scan settings and
// exclusions) and AVConfiguration (settings, profiles and schedules).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/av_items.h"
#include "config/av_scan_settings.h"

class AVSettings : public CfgNode {
public:
    // The install path followed by "/Quarantine"; written as "QuarantinedPath", never read.
    static const std::string s_QuarantineFolder;

    AVSettings() = default;
    // Copies hold new exclusion objects.
    AVSettings(const AVSettings& other);
    AVSettings(AVSettings&& other) noexcept;
    AVSettings& operator=(AVSettings other);
    void swap(AVSettings& other) noexcept;

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    AVRealTimeSettings RealTime;
    AVManualSettings Manual;
    AVScheduledScanSettings ScheduledScan;
    std::vector<std::shared_ptr<CfgTarget>> Exclusions;
};

class AVConfiguration : public CfgNode {
public:
    AVConfiguration() = default;
    // Copies hold new profile and schedule objects (a copied profile still shares its targets).
    AVConfiguration(const AVConfiguration& other);
    AVConfiguration(AVConfiguration&& other) noexcept;
    AVConfiguration& operator=(AVConfiguration other);
    void swap(AVConfiguration& other) noexcept;

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    // The first profile named exactly `name`, shared with the list; empty when none.
    std::shared_ptr<AVProfile> findProfileByName(const std::string& name) const;

    AVSettings Settings;
    std::vector<std::shared_ptr<AVProfile>> Profiles;
    std::vector<std::shared_ptr<AVSchedule>> Schedules;
};

// Copies of every entry of a list of records.
template <typename T>
std::vector<std::shared_ptr<T>> deepCopy(const std::vector<std::shared_ptr<T>>& items) {
    std::vector<std::shared_ptr<T>> copies;
    copies.reserve(items.size());
    for (const auto& item : items) {
        copies.push_back(item ? std::make_shared<T>(*item) : nullptr);
    }
    return copies;
}
