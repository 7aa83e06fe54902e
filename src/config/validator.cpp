// The validation rules. Each returns true exactly when every rule of its record holds.
#include "config/validator.h"

#include <algorithm>

#include "common/sys_utils.h"

namespace {

// Decides whether configuration records may be used; a refusal carries no reason, only false. The
// list rules go through allValid, which calls the element type's own CValidator, and larger
// records combine the rules of their parts, so one call for KSVConfiguration covers its settings,
// profiles and schedules. The two helpers that are not templates hold rules shared by several
// record types. Only KSVConfiguration checks records against each other, by looking up the profile
// that a schedule names.
bool hasBothNames(const CfgFileName& target) {
    return !target.FileName.empty() && !target.DeviceName.empty();
}

// An empty list passes. A null entry fails the whole list and is tested before it is dereferenced;
// the search stops at the first entry that fails.
template <typename T>
bool allValid(const std::vector<std::shared_ptr<T>>& items) {
    return std::all_of(items.begin(), items.end(),
                       [](const std::shared_ptr<T>& item) { return item && Config::CValidator<T>::validate(*item); });
}

bool scanSettingsValid(const AVScanSettings& value) {
    return value.HeurLevel <= 2 && value.MaxScanFileSize != 0;
}

}  // namespace

// A group entry has empty names, so it never passes.
template <>
bool Config::CValidator<CfgTarget>::validate(const CfgTarget& value) {
    return hasBothNames(value);
}

template <>
bool Config::CValidator<std::vector<std::shared_ptr<CfgTarget>>>::validate(
    const std::vector<std::shared_ptr<CfgTarget>>& value) {
    return allValid(value);
}

template <>
bool Config::CValidator<AVProfile>::validate(const AVProfile& value) {
    // A profile without targets passes. The targets are CfgFileName entries, so the name rule is
    // applied to them directly instead of through allValid.
    return !value.getName().empty() &&
           std::all_of(value.Targets.begin(), value.Targets.end(),
                       [](const std::shared_ptr<CfgFileName>& target) { return target && hasBothNames(*target); });
}

template <>
bool Config::CValidator<std::vector<std::shared_ptr<AVProfile>>>::validate(
    const std::vector<std::shared_ptr<AVProfile>>& value) {
    return allValid(value);
}

template <>
bool Config::CValidator<AVScanSettings>::validate(const AVScanSettings& value) {
    return scanSettingsValid(value);
}

template <>
bool Config::CValidator<AVManualSettings>::validate(const AVManualSettings& value) {
    return scanSettingsValid(value);
}

template <>
bool Config::CValidator<AVScheduledScanSettings>::validate(const AVScheduledScanSettings& value) {
    return scanSettingsValid(value);
}

template <>
bool Config::CValidator<AVRealTimeSettings>::validate(const AVRealTimeSettings& value) {
    // Real-time settings keep the shared scan limits and add one of their own: ScanningMode 2
    // fails even when the limits hold.
    return scanSettingsValid(value) && value.ScanningMode <= 1;
}

// Minute 60 passes: the rule is the stored format's, not the clock's.
template <>
bool Config::CValidator<AVSchedule>::validate(const AVSchedule& value) {
    // Bits of DaysMask above the low seven are ignored, not refused: 0x80 & 0x7F is 0 and fails,
    // 0x81 & 0x7F is 1 and passes. ProfileName only has to be non-empty here, since a single
    // schedule cannot see the profiles.
    return value.Minute <= 60 && value.Hour <= 12 && !value.ProfileName.empty() && !value.Name.empty() &&
           (value.DaysMask & 0x7Fu) != 0;
}

template <>
bool Config::CValidator<std::vector<std::shared_ptr<AVSchedule>>>::validate(
    const std::vector<std::shared_ptr<AVSchedule>>& value) {
    return allValid(value);
}

template <>
bool Config::CValidator<AVSettings>::validate(const AVSettings& value) {
    return CValidator<AVRealTimeSettings>::validate(value.RealTime) &&
           CValidator<AVManualSettings>::validate(value.Manual) &&
           CValidator<AVScheduledScanSettings>::validate(value.ScheduledScan) && allValid(value.Exclusions);
}

template <>
bool Config::CValidator<KSVConfiguration>::validate(const KSVConfiguration& value) {
    // Profiles are checked before the schedules, so the lookup by name below runs only on a list
    // without null or nameless profiles.
    if (!CValidator<AVSettings>::validate(value.AV.Settings) || !allValid(value.AV.Profiles)) {
        return false;
    }
    return std::all_of(value.AV.Schedules.begin(), value.AV.Schedules.end(),
                       [&value](const std::shared_ptr<AVSchedule>& schedule) {
                           return schedule && CValidator<AVSchedule>::validate(*schedule) &&
                                  value.AV.findProfileByName(schedule->ProfileName) != nullptr;
                       });
}

template <>
bool Config::CValidator<std::vector<std::shared_ptr<KSVConfiguration>>>::validate(
    const std::vector<std::shared_ptr<KSVConfiguration>>& value) {
    return allValid(value);
}

template <>
bool Config::CValidator<Options>::validate(const Options& value) {
    const ProxySettings& proxy = value.Proxy;
    // With the proxy off its other fields may hold anything, so a half-filled record still passes.
    if (!proxy.UseProxy) {
        return true;
    }
    return !proxy.proxy.host.empty() && proxy.proxy.port != 0 &&
           (!proxy.ProxyAuthRequired || !proxy.identity.login.empty());
}

template <>
bool Config::CValidator<KSVSettings>::validate(const KSVSettings& value) {
    // One non-zero byte is enough for the hash to pass, and it is not looked at while
    // PasswordEnabled is off.
    if (value.PasswordEnabled && std::all_of(std::begin(value.PasswordHash), std::end(value.PasswordHash),
                                             [](unsigned char b) { return b == 0; })) {
        return false;
    }
    if (value.EnableCEFLog && !isValidPath(value.CEFLogPath)) {
        return false;
    }
    if (value.EnableSyslog && (value.SyslogHost.empty() || value.SyslogPort == 0)) {
        return false;
    }
    // Unlike the log path and the syslog host, this limit counts even when both log options are
    // off.
    return value.MaxLogSize != 0;
}

template <>
bool Config::CValidator<CFileRatingSettings>::validate(const CFileRatingSettings&) {
    return true;
}

template <>
bool Config::CValidator<CRlkSettings>::validate(const CRlkSettings& value) {
    // Both ends of the port range are excluded: 0 and 65535 fail for either port.
    return value.TcpPort >= 1 && value.TcpPort <= 65534 && value.UdpPort >= 1 && value.UdpPort <= 65534 &&
           !value.Host.empty();
}

template <>
bool Config::CValidator<CBrontelSettings>::validate(const CBrontelSettings& value) {
    return value.AnalysisType <= 3 && value.Host.find("https://") != std::string::npos;
}

template <>
bool Config::CValidator<config::CClientSettings>::validate(const config::CClientSettings& value) {
    // An empty key passes without being parsed; other text must be accepted by fromStr, whose
    // parsed value is dropped with the temporary.
    return value.BrontelApiKey.empty() || UUID().fromStr(value.BrontelApiKey.c_str());
}
