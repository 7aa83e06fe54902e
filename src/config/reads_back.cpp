// The texts each reader requires, checked before a setter stores a record.
#include "config/reads_back.h"

namespace VEXConfig {

bool readsBack(const std::string& requiredText) {
    // The text as the element stores it (up to a NUL), with something besides the blanks that
    // the parser drops.
    for (const char* c = requiredText.c_str(); *c != '\0'; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') {
            return true;
        }
    }
    return false;
}

namespace {

bool namesReadBack(const CfgFileName& target) {
    return readsBack(target.DeviceName) && readsBack(target.FileName);
}

}  // namespace

bool readsBack(const CfgTarget& target) {
    return target.IsGroup() ? readsBack(target.GroupName) : namesReadBack(target);
}

bool readsBack(const AVProfile& profile) {
    if (!readsBack(profile.Name)) {
        return false;
    }
    for (const auto& target : profile.Targets) {
        if (!target || !namesReadBack(*target)) {
            return false;
        }
    }
    return true;
}

bool readsBack(const AVSchedule& schedule) {
    return readsBack(schedule.Name) && readsBack(schedule.ProfileName);
}

bool readsBack(const AVSettings& settings) {
    return readsBack(settings.Exclusions);
}

bool readsBack(const KSVConfiguration& configuration) {
    return readsBack(configuration.Name) && readsBack(configuration.ProductVersion) &&
           readsBack(configuration.AV.Settings) && readsBack(configuration.AV.Profiles) &&
           readsBack(configuration.AV.Schedules);
}

bool readsBack(const KSVConfigurations& configurations) {
    return readsBack(configurations.InstallPath) && readsBack(configurations.configurations);
}

bool readsBack(const Options& options) {
    return options.Proxy.identity.password.size() <= PROXY_PASSWORD_MAX;
}

}  // namespace VEXConfig
