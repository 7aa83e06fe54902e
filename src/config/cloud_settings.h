// The cloud-service sections of a named configuration: file rating ("FileRating"), cloud file
// lookup ("Rlk") and cloud file analysis ("Brontel"). They arrived with format version 2.
#pragma once

#include <cstdint>
#include <string>

#include "config/cfg_node.h"

class CFileRatingSettings : public CfgNode {
public:
    static const char* const s_fileRatingSettings;  // "FileRating"

    bool write(VEXConfig::DomNode& node) const override;
    bool read(VEXConfig::DomNode& node) override;

    bool EnableCloudLookup = false;
    bool ShowCloudAlert = false;
};

bool operator==(const CFileRatingSettings& a, const CFileRatingSettings& b);

class CRlkSettings : public CfgNode {
public:
    static const char* const s_rlkSettings;  // "Rlk"

    CRlkSettings();

    bool write(VEXConfig::DomNode& node) const override;
    // Ports of 0 or above 65535 read as 80 (TCP) and 53 (UDP); the host is optional.
    bool read(VEXConfig::DomNode& node) override;

    bool operator==(const CRlkSettings& other) const;
    bool operator!=(const CRlkSettings& other) const { return !(*this == other); }

    bool Enabled = false;
    std::uint32_t TcpPort = 80;
    std::uint32_t UdpPort = 53;
    std::string Host;  // the service's host name; the build's default until a file names one
};

// The analysis types of the cloud file-analysis service; 0 stands for any other stored value.
enum AV_BRONTEL_AN_TYPE : std::uint32_t {
    AV_BRONTEL_AN_NONE = 0,
    AV_BRONTEL_AN_TYPE_1 = 1,
    AV_BRONTEL_AN_TYPE_2 = 2,
    AV_BRONTEL_AN_TYPE_3 = 3,
};

class CBrontelSettings : public CfgNode {
public:
    static const char* const s_brontel;         // "Brontel"
    static const char* const s_brontelEnabled;  // "SubmitEnabled"

    CBrontelSettings();

    bool write(VEXConfig::DomNode& node) const override;
    // Strict for SubmitEnabled, AnalysisType (4 and above read as 3) and UploadFileSizeLimit;
    // the host is optional and the rest silent.
    bool read(VEXConfig::DomNode& node) override;

    // Stores `type` when it is below 4, otherwise 3.
    void setAnalysisType(unsigned int type);

    bool operator==(const CBrontelSettings& other) const;
    bool operator!=(const CBrontelSettings& other) const { return !(*this == other); }

    bool SubmitEnabled = false;
    AV_BRONTEL_AN_TYPE AnalysisType = AV_BRONTEL_AN_TYPE_1;
    std::uint32_t UploadFileSizeLimit = 0;  // megabytes
    std::string Host;                       // https URL of the service
    bool LookupRlk = true;
    bool AutoClean = true;
    bool SubmitMetadata = true;
    std::uint32_t CheckManualAnalysisInterval = 0;
    std::uint32_t CheckAutoAnalysisInterval = 0;
    bool SkipBrontelIfRlkHasUnknown = true;
    bool BrontelEnableLookup = true;
};
