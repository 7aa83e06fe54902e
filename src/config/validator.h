// Config::CValidator: which values the system may use, one rule set per record type. Included
// by config.h; the rules are in validator.cpp.
#pragma once

#include <memory>
#include <vector>

#include "config/config.h"

// Declares the explicit specializations of validate, so that code including this header links to
// the rules in validator.cpp. C++ requires such a declaration before the first use that would
// otherwise instantiate the general template, and a breach need not be diagnosed. A new record
// type therefore needs its declaration here as well as its definition there.
template <>
bool Config::CValidator<CfgTarget>::validate(const CfgTarget& value);
template <>
bool Config::CValidator<std::vector<std::shared_ptr<CfgTarget>>>::validate(
    const std::vector<std::shared_ptr<CfgTarget>>& value);
template <>
bool Config::CValidator<AVProfile>::validate(const AVProfile& value);
template <>
bool Config::CValidator<std::vector<std::shared_ptr<AVProfile>>>::validate(
    const std::vector<std::shared_ptr<AVProfile>>& value);
template <>
bool Config::CValidator<AVScanSettings>::validate(const AVScanSettings& value);
// Specializations are chosen by exact type, so each kind of scan settings is declared separately;
// the one for AVScanSettings is not picked for them.
template <>
bool Config::CValidator<AVRealTimeSettings>::validate(const AVRealTimeSettings& value);
template <>
bool Config::CValidator<AVManualSettings>::validate(const AVManualSettings& value);
template <>
bool Config::CValidator<AVScheduledScanSettings>::validate(const AVScheduledScanSettings& value);
template <>
bool Config::CValidator<AVSchedule>::validate(const AVSchedule& value);
// Passing this check does not show that the named profiles exist; that takes the whole
// KSVConfiguration.
template <>
bool Config::CValidator<std::vector<std::shared_ptr<AVSchedule>>>::validate(
    const std::vector<std::shared_ptr<AVSchedule>>& value);
template <>
bool Config::CValidator<AVSettings>::validate(const AVSettings& value);
template <>
bool Config::CValidator<KSVConfiguration>::validate(const KSVConfiguration& value);
template <>
bool Config::CValidator<std::vector<std::shared_ptr<KSVConfiguration>>>::validate(
    const std::vector<std::shared_ptr<KSVConfiguration>>& value);
template <>
bool Config::CValidator<Options>::validate(const Options& value);
template <>
bool Config::CValidator<KSVSettings>::validate(const KSVSettings& value);
template <>
bool Config::CValidator<CFileRatingSettings>::validate(const CFileRatingSettings& value);
template <>
bool Config::CValidator<CRlkSettings>::validate(const CRlkSettings& value);
template <>
bool Config::CValidator<CBrontelSettings>::validate(const CBrontelSettings& value);
template <>
bool Config::CValidator<config::CClientSettings>::validate(const config::CClientSettings& value);
