// The list entries of the AV section: scan targets (CfgFileName), profiles (AVProfile),
// schedules (AVSchedule) and exclusions (CfgTarget).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "config/cfg_node.h"

// A record identified by a UID and a name.
template <typename T>
class IUIDMarked {
public:
    virtual T& operator=(T other) = 0;
    virtual UUID getUID() const = 0;
    virtual std::string getName() const = 0;

protected:
    ~IUIDMarked() = default;  // destroyed through CfgNode
};

// One target path of a scan profile.
class CfgFileName : public CfgNode {
public:
    CfgFileName() = default;
    CfgFileName(const CfgFileName& other) = default;
    CfgFileName& operator=(const CfgFileName& other);

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;
    // The device name between double quotes, unescaped.
    std::string toString() const;

    std::string DeviceName;
    std::string FileName;
};

class AVProfile : public CfgNode, public IUIDMarked<AVProfile> {
public:
    AVProfile() = default;
    // A copy shares the target objects with its source.
    AVProfile(const AVProfile& other) = default;
    AVProfile(AVProfile&& other) noexcept;
    AVProfile& operator=(AVProfile other) override;
    void swap(AVProfile& other) noexcept;

    bool write(VEXConfig::DomNode& node) const override;
    // A stored type outside 0..2 (or no number) reads as 0.
    bool read(VEXConfig::DomNode& node) override;
    UUID getUID() const override { return UID; }
    std::string getName() const override { return Name; }

    // Stores `type` when it is below 3, otherwise 0.
    void setProfileType(unsigned int type) { Flags = type < 3 ? type : 0; }
    // {"Name":"..","UID":"..","Paths":[..]}, unescaped.
    std::string toString() const;

    std::uint32_t Flags = 0;  // the profile type, 0, 1 or 2
    std::string Name;
    UUID UID;
    std::vector<std::shared_ptr<CfgFileName>> Targets;
};

class AVSchedule : public CfgNode, public IUIDMarked<AVSchedule> {
public:
    AVSchedule() = default;
    AVSchedule(const AVSchedule& other) = default;
    AVSchedule(AVSchedule&& other) noexcept;
    AVSchedule& operator=(AVSchedule other) override;
    void swap(AVSchedule& other) noexcept;

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;
    UUID getUID() const override { return UID; }
    std::string getName() const override { return Name; }
    std::string toString() const;

    std::uint32_t DaysMask = 127;  // bits 0..6: the days
    std::uint32_t Hour = 0;        // 12-hour clock
    bool IsPM = false;
    std::uint32_t Minute = 0;
    std::string Name;
    std::string ProfileName;  // Name of the profile to run
    UUID UID;
};

// One exclusion: a file name pair, or (Flags bit 0) a group named by GroupName.
class CfgTarget : public CfgFileName {
public:
    explicit CfgTarget(std::string name = std::string(), unsigned int flags = 0);
    CfgTarget(const CfgTarget& other) = default;
    CfgTarget& operator=(const CfgTarget& other);

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;
    bool IsGroup() const { return (Flags & 1u) != 0; }

    std::string GroupName;
    std::uint32_t Flags = 0;
    UUID UID;
};
