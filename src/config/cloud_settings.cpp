// The cloud-service section records.
#include "config/cloud_settings.h"

#include "config/build_settings.h"

// Copies three section records to and from the attributes of one XML element each. The writes set
// every field and report success, while the reads tell required attributes, whose absence fails
// the section, from those that may be missing. Stored numbers that are out of range are replaced
// on reading, so ports and the analysis type stay usable. The caller picks the element and, by
// file version, decides whether a failed read matters.
const char* const CFileRatingSettings::s_fileRatingSettings = "FileRating";
const char* const CRlkSettings::s_rlkSettings = "Rlk";
const char* const CBrontelSettings::s_brontel = "Brontel";
const char* const CBrontelSettings::s_brontelEnabled = "SubmitEnabled";

namespace {
// These names are the file format: write() and read() share each one, so renaming one makes
// existing files lose that setting.
const char* const s_EnableCloudLookup = "EnableCloudLookup";
const char* const s_ShowCloudAlert = "ShowCloudAlert";
const char* const s_Enabled = "Enabled";
const char* const s_TcpPort = "TcpPort";
const char* const s_UdpPort = "UdpPort";
const char* const s_Host = "Host";
const char* const s_AnalysisType = "AnalysisType";
const char* const s_UploadFileSizeLimit = "UploadFileSizeLimit";
const char* const s_LookupRlk = "LookupRlk";
const char* const s_AutoClean = "AutoClean";
const char* const s_SubmitMetadata = "SubmitMetadata";
const char* const s_CheckManualAnalysisInterval = "CheckManualAnalysisInterval";
const char* const s_CheckAutoAnalysisInterval = "CheckAutoAnalysisInterval";
const char* const s_SkipBrontelIfRlkHasUnknown = "SkipBrontelIfRlkHasUnknown";
const char* const s_BrontelEnableLookup = "BrontelEnableLookup";

// Port 0 and numbers above 65535 give the fallback: with fallback 80, 0 and 70000 become 80, while
// 8080 and 65535 stay.
std::uint32_t portOr(std::uint32_t port, std::uint32_t fallback) {
    return port == 0 || port > 65535 ? fallback : port;
}
}  // namespace

bool CFileRatingSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_EnableCloudLookup, EnableCloudLookup);
    node.setAttribute(s_ShowCloudAlert, ShowCloudAlert);
    return true;
}

// Both attributes are required. If the first is missing, the second is not read at all.
bool CFileRatingSettings::read(VEXConfig::DomNode& node) {
    return node.getAttribute(s_EnableCloudLookup, EnableCloudLookup) &&
           node.getAttribute(s_ShowCloudAlert, ShowCloudAlert);
}

bool operator==(const CFileRatingSettings& a, const CFileRatingSettings& b) {
    return a.EnableCloudLookup == b.EnableCloudLookup && a.ShowCloudAlert == b.ShowCloudAlert;
}

// The host starts as the build's default because read() accepts an element that has no host.
CRlkSettings::CRlkSettings() : Host(TVL_RLK_DEFAULT_HOST) {}

bool CRlkSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_Enabled, Enabled);
    node.setAttribute(s_TcpPort, TcpPort);
    node.setAttribute(s_UdpPort, UdpPort);
    node.setAttribute(s_Host, Host);
    return true;
}

bool CRlkSettings::read(VEXConfig::DomNode& node) {
    if (!node.getAttribute(s_Enabled, Enabled) || !node.getAttribute(s_TcpPort, TcpPort)) {
        return false;
    }
    // Corrected before the UDP port is read, so TcpPort is in range even when the next step fails.
    TcpPort = portOr(TcpPort, 80);
    if (!node.getAttribute(s_UdpPort, UdpPort)) {
        // Enabled and TcpPort already hold the values from the file here. For a file older than
        // version 2, readSection() ignores this false and the record keeps that mix.
        return false;
    }
    UdpPort = portOr(UdpPort, 53);
    node.getOptionalAttribute(s_Host, Host);
    return true;
}

bool CRlkSettings::operator==(const CRlkSettings& other) const {
    return Enabled == other.Enabled && TcpPort == other.TcpPort && UdpPort == other.UdpPort && Host == other.Host;
}

CBrontelSettings::CBrontelSettings() : Host(TVL_BRONTEL_DEFAULT_HOST) {}

// Clamps before the cast, so the field holds one of the four enumerators: 2 stays 2, and 7 becomes
// 3.
void CBrontelSettings::setAnalysisType(unsigned int type) {
    AnalysisType = static_cast<AV_BRONTEL_AN_TYPE>(type < 4 ? type : 3);
}

bool CBrontelSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_brontelEnabled, SubmitEnabled);
    // Written as a plain number, the form in which read() fetches it.
    node.setAttribute(s_AnalysisType, static_cast<std::uint32_t>(AnalysisType));
    node.setAttribute(s_UploadFileSizeLimit, UploadFileSizeLimit);
    node.setAttribute(s_Host, Host);
    node.setAttribute(s_LookupRlk, LookupRlk);
    node.setAttribute(s_AutoClean, AutoClean);
    node.setAttribute(s_SubmitMetadata, SubmitMetadata);
    node.setAttribute(s_CheckManualAnalysisInterval, CheckManualAnalysisInterval);
    node.setAttribute(s_CheckAutoAnalysisInterval, CheckAutoAnalysisInterval);
    node.setAttribute(s_SkipBrontelIfRlkHasUnknown, SkipBrontelIfRlkHasUnknown);
    node.setAttribute(s_BrontelEnableLookup, BrontelEnableLookup);
    return true;
}

bool CBrontelSettings::read(VEXConfig::DomNode& node) {
    // A plain integer takes the stored number first, so it reaches the enum only through the clamp
    // in setAnalysisType().
    std::uint32_t type = 0;
    if (!node.getAttribute(s_brontelEnabled, SubmitEnabled) || !node.getAttribute(s_AnalysisType, type)) {
        return false;
    }
    setAnalysisType(type);
    if (!node.getAttribute(s_UploadFileSizeLimit, UploadFileSizeLimit)) {
        return false;
    }
    node.getOptionalAttribute(s_Host, Host);
    // From here on the results are dropped on purpose: a file that lacks one of these attributes
    // still loads.
    node.getAttribute(s_LookupRlk, LookupRlk);
    node.getAttribute(s_AutoClean, AutoClean);
    node.getAttribute(s_SubmitMetadata, SubmitMetadata);
    node.getAttribute(s_CheckManualAnalysisInterval, CheckManualAnalysisInterval);
    node.getAttribute(s_CheckAutoAnalysisInterval, CheckAutoAnalysisInterval);
    node.getAttribute(s_SkipBrontelIfRlkHasUnknown, SkipBrontelIfRlkHasUnknown);
    node.getAttribute(s_BrontelEnableLookup, BrontelEnableLookup);
    return true;
}

// Compares each stored field. A new field has to be added here as well as in write() and read(),
// or a change to it goes unnoticed.
bool CBrontelSettings::operator==(const CBrontelSettings& other) const {
    return SubmitEnabled == other.SubmitEnabled && AnalysisType == other.AnalysisType &&
           UploadFileSizeLimit == other.UploadFileSizeLimit && Host == other.Host && LookupRlk == other.LookupRlk &&
           AutoClean == other.AutoClean && SubmitMetadata == other.SubmitMetadata &&
           CheckManualAnalysisInterval == other.CheckManualAnalysisInterval &&
           CheckAutoAnalysisInterval == other.CheckAutoAnalysisInterval &&
           SkipBrontelIfRlkHasUnknown == other.SkipBrontelIfRlkHasUnknown &&
           BrontelEnableLookup == other.BrontelEnableLookup;
}
