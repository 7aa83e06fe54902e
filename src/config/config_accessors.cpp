// The Config's per-setting getters and setters, its implementation of the cloud-service
// interfaces, and the record factories.
#include <algorithm>

#include "common/logger.h"
#include "config/config.h"
#include "config/reads_back.h"
#include "config/save_config_thread.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// The first entry whose formatted UID equals `uid` exactly; end() when none.
template <typename T>
typename std::vector<std::shared_ptr<T>>::iterator findByUidText(std::vector<std::shared_ptr<T>>& items,
                                                                 const std::string& uid) {
    // Null entries are skipped, so a list with gaps can be searched. The list comes in by
    // non-const reference because the iterator points into it, and that iterator holds good only
    // until the list is changed. For a stored list this means m_mutex must stay held until the
    // iterator is no longer used.
    return std::find_if(items.begin(), items.end(),
                        [&uid](const std::shared_ptr<T>& item) { return item && item->UID.toString() == uid; });
}

// The same search by UUID value, with no formatting to text. The setters that replace, rename or
// erase a stored record use it while they hold m_mutex, and take the first match, so of two
// records with one UID the later is never reached.
template <typename T>
typename std::vector<std::shared_ptr<T>>::iterator findByUid(std::vector<std::shared_ptr<T>>& items, const UUID& uid) {
    return std::find_if(items.begin(), items.end(),
                        [&uid](const std::shared_ptr<T>& item) { return item && item->UID == uid; });
}
}  // namespace

// Validates `value`, stores it into the place `place` names (looked up under the mutex) and
// asks for a save when `save` is true.
template <typename T, typename Place>
bool Config::storeValidated(const char* setter, const T& value, bool save, Place place) {
    Lock lock(m_mutex);
    // The checks run left to right and stop at the first failure, so storable() logs a refusal
    // only for a value that the validator has accepted. Nothing has been stored at this point,
    // which is why a refused value leaves the old one in place.
    if (!CValidator<T>::validate(value) || !storable(setter, VEXConfig::readsBack(value))) {
        return false;
    }
    // The place is looked up only now, after the checks and under the mutex, so the reference
    // cannot be out of date. Where T is a vector of shared pointers, the assignment copies the
    // pointers, and the records are then shared with the caller.
    place() = value;
    // Without `save` the new value lives only in memory until some later write, which writes every
    // setting and so takes this one along. notifySave() needs m_mutex held, hence the call inside
    // the locked scope.
    if (save) {
        notifySave();
    }
    return true;
}

// The same for a place in the active configuration, which must be one that write() saves.
template <typename T, typename Place>
bool Config::storeInActive(const char* setter, const T& value, bool save, Place place) {
    Lock lock(m_mutex);
    // activeConfigurationStored() comes last, so its error line appears only for a value that
    // would otherwise have been stored. It needs m_mutex held, and the same lock covers the store
    // below, so the active configuration cannot be switched between the check and the store.
    if (!CValidator<T>::validate(value) || !storable(setter, VEXConfig::readsBack(value)) ||
        !activeConfigurationStored(setter)) {
        return false;
    }
    place() = value;
    if (save) {
        notifySave();
    }
    return true;
}

// --- Getters ---

std::uint32_t Config::getRealtimeFlags() const {
    // This getter and those below read through m_activeConfiguration without testing it, so it
    // must point to a configuration before any of them is called.
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings.RealTime.Flags;
}

// Two getter calls take the lock twice, and a setter may run between them. A caller that needs
// flags, mode and duration to match takes getRealtimeSettingsCopy(), or holds getLock() around the
// calls.
std::uint32_t Config::getRealtimeScanningMode() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings.RealTime.ScanningMode;
}

std::uint32_t Config::getRealtimeMaxAlertDuration() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings.RealTime.MaxAlertDuration;
}

AVRealTimeSettings Config::getRealtimeSettingsCopy() const {
    Lock lock(m_mutex);
    // The returned copy is built before `lock` is destroyed, so no setter can change the record
    // half-way through the copying.
    return m_activeConfiguration->AV.Settings.RealTime;
}

AVManualSettings Config::getAVManualSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings.Manual;
}

AVScheduledScanSettings Config::getAVScheduleSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings.ScheduledScan;
}

AVSettings Config::getAVSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->AV.Settings;
}

std::vector<std::shared_ptr<CfgTarget>> Config::getExclusionsCopy() const {
    Lock lock(m_mutex);
    // The list holds shared pointers, so copying the vector alone would hand out the stored
    // records themselves, and the caller would read them without the mutex while setters change
    // them. deepCopy() gives the caller records of its own; profiles and schedules below are
    // treated the same way.
    return deepCopy(m_activeConfiguration->AV.Settings.Exclusions);
}

std::vector<std::shared_ptr<AVProfile>> Config::getAVProfilesCopy() const {
    Lock lock(m_mutex);
    return deepCopy(m_activeConfiguration->AV.Profiles);
}

std::vector<std::shared_ptr<AVSchedule>> Config::getAVSchedulesCopy() const {
    Lock lock(m_mutex);
    return deepCopy(m_activeConfiguration->AV.Schedules);
}

std::shared_ptr<AVProfile> Config::findProfile(const std::string& name) {
    // The search runs over a deep copy, so no lock is needed here and the returned profile belongs
    // to the caller alone. Changing it does not change the settings: that takes updateAVProfile()
    // or renameAVProfile(). The first profile with exactly this name wins.
    for (const auto& profile : getAVProfilesCopy()) {
        if (profile && profile->Name == name) {
            return profile;
        }
    }
    return nullptr;
}

std::shared_ptr<AVProfile> Config::findProfileByUid(const std::string& uid) {
    // The list copy dies at the end of this method, but the returned shared pointer keeps its one
    // profile alive.
    auto profiles = getAVProfilesCopy();
    const auto found = findByUidText(profiles, uid);
    return found == profiles.end() ? nullptr : *found;
}

std::shared_ptr<AVSchedule> Config::findAVSchedule(const std::string& uid) {
    // The lock covers the search and not the use of the result, which is the stored record. A
    // caller that reads or changes it holds getLock() meanwhile; a change made that way passes no
    // check and asks for no save.
    Lock lock(m_mutex);
    auto& schedules = m_activeConfiguration->AV.Schedules;
    const auto found = findByUidText(schedules, uid);
    return found == schedules.end() ? nullptr : *found;
}

KSVSettings Config::getKSVSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Settings;
}

CFileRatingSettings Config::getFileRatingSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->FileRating;
}

CRlkSettings Config::getRlkSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Rlk;
}

CBrontelSettings Config::getBrontelSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Brontel;
}

StateData Config::getStateDataCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->StateData;
}

VEXDaemonSettings Config::getDaemonSettingsCopy() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->VEXDaemon;
}

KSVConfiguration Config::getActiveConfigurationCopy() const {
    Lock lock(m_mutex);
    return *m_activeConfiguration;
}

std::shared_ptr<KSVConfiguration> Config::getConfigByNameCopy(const std::string& name) {
    Lock lock(m_mutex);
    // The first configuration with this exact name is copied while the lock is held; null entries
    // are passed over, and null is returned when no name matches.
    for (const auto& entry : m_configurations.configurations) {
        if (entry && entry->Name == name) {
            return std::make_shared<KSVConfiguration>(*entry);
        }
    }
    return nullptr;
}

KSVConfigurations Config::getKSVConfigurationsCopy() const {
    Lock lock(m_mutex);
    // The entries are the stored shared pointers, so a later setter call can show through them.
    // Hold getLock() while reading their fields.
    return m_configurations;
}

std::uint64_t Config::getLastUpdate() const {
    Lock lock(m_mutex);
    return m_configurations.LastUpdate;
}

std::uint64_t Config::getLastFullScan() const {
    Lock lock(m_mutex);
    return m_configurations.LastFullScan;
}

std::uint32_t Config::getBaseVersion() const {
    Lock lock(m_mutex);
    return m_configurations.BaseVer;
}

UUID Config::getBaseUID() const {
    Lock lock(m_mutex);
    return m_configurations.BaseUUID;
}

Options Config::getOptionsCopy() const {
    Lock lock(m_mutex);
    return m_options;
}

ProxySettings Config::getProxySettingsCopy() const {
    Lock lock(m_mutex);
    return m_options.Proxy;
}

ZkmSettings Config::getZkmSettingsCopy() const {
    Lock lock(m_mutex);
    return m_options.ZKM;
}

std::list<std::string> Config::getUpdatesHosts() const {
    Lock lock(m_mutex);
    return m_options.UpdatesHosts;
}

std::list<std::string> Config::getActiveUpdatesHosts() const {
    std::list<std::string> hosts = getUpdatesHosts();
    // getUpdatesHosts() has already copied the list under the lock, so the filter works on a
    // private list and the stored one keeps its disabled entries. The order stays: "one", "",
    // "!two", "three" becomes "one", "three".
    hosts.remove_if([](const std::string& host) { return host.empty() || host[0] == '!'; });
    return hosts;
}

config::CClientSettings Config::getClientSettingsCopy() const {
    Lock lock(m_mutex);
    return m_clientSettings;
}

std::string Config::getComputerID() const {
    Lock lock(m_mutex);
    return m_computerId;
}

std::uint32_t Config::getProductMode() const {
    Lock lock(m_mutex);
    return m_productMode;
}

std::uint32_t Config::getDaemonMode() const {
    Lock lock(m_mutex);
    return m_daemonMode;
}

bool Config::isPredefinedProfile(const UUID& uid) const {
    // Only two constants are compared and no member is touched, so no lock is taken.
    return uid == criticalAreasGUID || uid == myComputerGUID;
}

// --- Setters ---

bool Config::setRealtimeSettings(const AVRealTimeSettings& settings, bool save) {
    // updateRealtimeSettings() locks m_mutex again while this lock is held. That works only
    // because the mutex is recursive; with a plain one the call would deadlock.
    Lock lock(m_mutex);
    if (!CValidator<AVRealTimeSettings>::validate(settings)) {
        return false;
    }
    return updateRealtimeSettings(settings, save);
}

// The storing half of setRealtimeSettings(). It checks only that the active configuration reaches
// the file, so the ranges in `settings` are the caller's business when it is called directly.
bool Config::updateRealtimeSettings(const AVRealTimeSettings& settings, bool save) {
    Lock lock(m_mutex);
    if (!activeConfigurationStored("updateRealtimeSettings")) {
        return false;
    }
    m_activeConfiguration->AV.Settings.RealTime = settings;
    if (save) {
        notifySave();
    }
    return true;
}

bool Config::setAVManualSettings(const AVManualSettings& settings, bool save) {
    return storeInActive("setAVManualSettings", settings, save,
                         [this]() -> AVManualSettings& { return m_activeConfiguration->AV.Settings.Manual; });
}

bool Config::setAVScheduleSettings(const AVScheduledScanSettings& settings, bool save) {
    // The explicit reference return type matters in all these lambdas. Without it the lambda would
    // return a copy, storeInActive() would assign to that temporary, and the setting would stay as
    // it was without a compile error.
    return storeInActive("setAVScheduleSettings", settings, save, [this]() -> AVScheduledScanSettings& {
        return m_activeConfiguration->AV.Settings.ScheduledScan;
    });
}

bool Config::setAVSettings(const AVSettings& settings, bool save) {
    // This replaces the real-time, manual and scheduled-scan settings and the exclusions in one
    // go. A caller that takes getAVSettingsCopy(), changes one field and stores the result must
    // hold getLock() across both steps, or another setter's change made in between is overwritten.
    return storeInActive("setAVSettings", settings, save,
                         [this]() -> AVSettings& { return m_activeConfiguration->AV.Settings; });
}

bool Config::setExclusions(const std::vector<std::shared_ptr<CfgTarget>>& exclusions, bool save) {
    // Only the pointers are copied into the configuration. The caller must not change the records
    // afterwards, since it would be changing the stored settings without the mutex.
    return storeInActive("setExclusions", exclusions, save, [this]() -> std::vector<std::shared_ptr<CfgTarget>>& {
        return m_activeConfiguration->AV.Settings.Exclusions;
    });
}

bool Config::addExclusionItem(const std::string& fileName, const std::string& deviceName, unsigned int flags,
                              const std::string& uid, const std::string& groupName) {
    // The item is built before locking because this touches no member, which keeps the locked part
    // short.
    const std::shared_ptr<CfgTarget> item = doCreateExclusionItem(fileName, deviceName, flags, uid, groupName);
    Lock lock(m_mutex);
    if (!storable("addExclusionItem", VEXConfig::readsBack(*item)) || !activeConfigurationStored("addExclusionItem")) {
        return false;
    }
    // The item is appended without a search for an equal one, so two calls with the same arguments
    // give two entries.
    m_activeConfiguration->AV.Settings.Exclusions.push_back(item);
    notifySave();
    return true;
}

bool Config::setAVProfiles(const std::vector<std::shared_ptr<AVProfile>>& profiles, bool save) {
    return storeInActive("setAVProfiles", profiles, save, [this]() -> std::vector<std::shared_ptr<AVProfile>>& {
        return m_activeConfiguration->AV.Profiles;
    });
}

bool Config::addAVProfile(const std::shared_ptr<AVProfile>& profile, bool save) {
    Lock lock(m_mutex);
    // The null test must stay first, as the checks after it dereference the pointer.
    if (!profile || !CValidator<AVProfile>::validate(*profile) ||
        !storable("addAVProfile", VEXConfig::readsBack(*profile)) || !activeConfigurationStored("addAVProfile")) {
        return false;
    }
    // The caller's own object is stored, not a copy. UIDs are not compared with those already in
    // the list; keep them distinct, because updateAVProfile() and renameAVProfile() act on the
    // first match only.
    m_activeConfiguration->AV.Profiles.push_back(profile);
    if (save) {
        notifySave();
    }
    return true;
}

bool Config::updateAVProfile(const std::shared_ptr<AVProfile>& profile) {
    Lock lock(m_mutex);
    if (!profile || !CValidator<AVProfile>::validate(*profile) ||
        !storable("updateAVProfile", VEXConfig::readsBack(*profile)) || !activeConfigurationStored("updateAVProfile")) {
        return false;
    }
    auto& profiles = m_activeConfiguration->AV.Profiles;
    const auto found = findByUid(profiles, profile->UID);
    // The match is by UID, so the name may change while the profile keeps its position in the
    // list. When no UID matches, the list stays as it is, and the save is still asked for; true
    // means the profile was accepted, not that one was replaced.
    if (found != profiles.end()) {
        *found = profile;
    }
    notifySave();
    return true;
}

bool Config::renameAVProfile(const std::shared_ptr<AVProfile>& profile) {
    if (!profile) {
        return false;
    }
    Lock lock(m_mutex);
    // Only the name is tested because only the name is taken over. The UID serves to find the
    // stored profile, and the other fields of `profile` are ignored.
    if (!storable("renameAVProfile", VEXConfig::readsBack(profile->Name)) ||
        !activeConfigurationStored("renameAVProfile")) {
        return false;
    }
    auto& profiles = m_activeConfiguration->AV.Profiles;
    const auto found = findByUid(profiles, profile->UID);
    if (found != profiles.end()) {
        (*found)->Name = profile->Name;
    }
    notifySave();
    return true;
}

bool Config::removeAVProfile(const std::shared_ptr<AVProfile>& profile) {
    if (!profile) {
        return false;
    }
    Lock lock(m_mutex);
    if (!activeConfigurationStored("removeAVProfile")) {
        return false;
    }
    auto& profiles = m_activeConfiguration->AV.Profiles;
    // The match here is by name, unlike the update and rename above, so the UID of `profile` plays
    // no part. Only the first profile with that name is removed.
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&profile](const std::shared_ptr<AVProfile>& p) {
        return p && p->Name == profile->Name;
    });
    // Erasing end() is undefined behaviour, so this test is required and not just a shortcut.
    if (found != profiles.end()) {
        profiles.erase(found);
    }
    notifySave();
    return true;
}

bool Config::setAVSchedules(const std::vector<std::shared_ptr<AVSchedule>>& schedules, bool save) {
    return storeInActive("setAVSchedules", schedules, save, [this]() -> std::vector<std::shared_ptr<AVSchedule>>& {
        return m_activeConfiguration->AV.Schedules;
    });
}

bool Config::addAVSchedule(const std::shared_ptr<AVSchedule>& schedule, bool save) {
    Lock lock(m_mutex);
    // The same order as in addAVProfile(): null first, then the validator, then the checks that
    // log.
    if (!schedule || !CValidator<AVSchedule>::validate(*schedule) ||
        !storable("addAVSchedule", VEXConfig::readsBack(*schedule)) || !activeConfigurationStored("addAVSchedule")) {
        return false;
    }
    m_activeConfiguration->AV.Schedules.push_back(schedule);
    if (save) {
        notifySave();
    }
    return true;
}

bool Config::editAVSchedule(const std::shared_ptr<AVSchedule>& schedule) {
    if (!schedule) {
        return false;
    }
    Lock lock(m_mutex);
    if (!storable("editAVSchedule", VEXConfig::readsBack(*schedule)) || !activeConfigurationStored("editAVSchedule")) {
        return false;
    }
    auto& schedules = m_activeConfiguration->AV.Schedules;
    // The stored pointer is swapped for the caller's. A different object obtained earlier from
    // findAVSchedule() stays alive but is no longer part of the settings, so changes to it have no
    // effect on them.
    const auto found = findByUid(schedules, schedule->UID);
    if (found != schedules.end()) {
        *found = schedule;
    }
    notifySave();
    return true;
}

bool Config::removeAVSchedule(const std::shared_ptr<AVSchedule>& schedule) {
    if (!schedule) {
        return false;
    }
    Lock lock(m_mutex);
    if (!activeConfigurationStored("removeAVSchedule")) {
        return false;
    }
    auto& schedules = m_activeConfiguration->AV.Schedules;
    const auto found = findByUid(schedules, schedule->UID);
    if (found != schedules.end()) {
        schedules.erase(found);
    }
    notifySave();
    return true;
}

bool Config::setKSVSettings(const KSVSettings& settings, bool save) {
    return storeInActive("setKSVSettings", settings, save,
                         [this]() -> KSVSettings& { return m_activeConfiguration->Settings; });
}

bool Config::setFileRatingSettings(const CFileRatingSettings& settings, bool save) {
    return storeInActive("setFileRatingSettings", settings, save,
                         [this]() -> CFileRatingSettings& { return m_activeConfiguration->FileRating; });
}

bool Config::setRlkSettings(const CRlkSettings& settings, bool save) {
    // storeInActive() has released m_mutex when it returns, so the observers below run unlocked.
    // That holds only if the caller does not have getLock() itself: the recursive mutex would then
    // stay locked throughout the notifications.
    if (!storeInActive("setRlkSettings", settings, save,
                       [this]() -> CRlkSettings& { return m_activeConfiguration->Rlk; })) {
        return false;
    }
    // Observers run without the mutex and may call back into the Config.
    if (const auto observable = getRlkObservableSettings()) {
        // The interface carries ports as signed 16-bit numbers, so one above 32767 arrives
        // negative: 40000 becomes -25536. Casting that to std::uint16_t gives 40000 again.
        observable->setRlkTcpPort(static_cast<std::int16_t>(settings.TcpPort));
        observable->setRlkUdpPort(static_cast<std::int16_t>(settings.UdpPort));
    } else {
        // There is no wrapper until init() has run. The settings are already stored by then, so
        // this is a warning and the method still returns true.
        TVL_LOG_WARNING("setRlkSettings: m_rlkObservableSettings is nullptr");
    }
    return true;
}

bool Config::setBrontelSettings(const CBrontelSettings& settings, bool save) {
    if (!storeInActive("setBrontelSettings", settings, save,
                       [this]() -> CBrontelSettings& { return m_activeConfiguration->Brontel; })) {
        return false;
    }
    if (const auto observable = getBrontelObservableSettings()) {
        // The wrapper gets these three values only; a new host in `settings` is stored but not
        // announced to it.
        observable->setBrontelEnabled(settings.SubmitEnabled);
        observable->setBrontelAnalysisType(analysisTypeToCmn(settings.AnalysisType));
        observable->setBrontelUploadSizeLimit(settings.UploadFileSizeLimit);  // megabytes, as stored
    } else {
        TVL_LOG_WARNING("m_brontelObservableSettings: m_brontelObservableSettings is nullptr");
    }
    return true;
}

bool Config::setStateData(const StateData& stateData) {
    Lock lock(m_mutex);
    // The record has no validator or read-back test here, so the only ground for refusal is an
    // active configuration that write() would not save.
    if (!activeConfigurationStored("setStateData")) {
        return false;
    }
    m_activeConfiguration->StateData = stateData;
    notifySave();
    return true;
}

bool Config::setDaemonSettings(const VEXDaemonSettings& settings) {
    Lock lock(m_mutex);
    if (!activeConfigurationStored("setDaemonSettings")) {
        return false;
    }
    m_activeConfiguration->VEXDaemon = settings;
    notifySave();
    return true;
}

bool Config::setOptions(const Options& options, bool save) {
    // The options belong to the Config and not to a named configuration, so storeValidated() is
    // enough and they can be stored whatever configuration is active.
    return storeValidated("setOptions", options, save, [this]() -> Options& { return m_options; });
}

void Config::setZkmSettings(const ZkmSettings& settings) {
    Lock lock(m_mutex);
    m_options.ZKM = settings;
    notifySave();
}

void Config::setUpdatesHosts(const std::list<std::string>& hosts) {
    Lock lock(m_mutex);
    // Empty entries and those starting with "!" are kept as given, so a disabled host survives a
    // save; getActiveUpdatesHosts() leaves them out when reading.
    m_options.UpdatesHosts = hosts;
    notifySave();
}

bool Config::setClientSettings(const config::CClientSettings& settings, bool save) {
    if (!storeValidated("setClientSettings", settings, save,
                        [this]() -> config::CClientSettings& { return m_clientSettings; })) {
        return false;
    }
    if (const auto observable = getBrontelObservableSettings()) {
        // As in setRlkSettings(), this runs after the mutex is released, and the key is already in
        // m_clientSettings, so an observer that asks the Config for it sees the new one.
        observable->setBrontelApiKey(settings.BrontelApiKey);
    } else {
        TVL_LOG_WARNING("setClientSettings: m_brontelObservableSettings is nullptr");
    }
    return true;
}

bool Config::setComputerID(const std::string& computerId) {
    Lock lock(m_mutex);
    if (!storable("setComputerID", VEXConfig::readsBack(computerId))) {
        return false;
    }
    m_computerId = computerId;
    notifySave();
    return true;
}

void Config::setLastUpdate(unsigned long value) {
    // The time stamps and the base version and UID sit beside the list of configurations, not
    // inside one. Switching the active configuration does not change them, and no check of it is
    // needed.
    Lock lock(m_mutex);
    m_configurations.LastUpdate = value;
    notifySave();
}

void Config::setLastFullScan(unsigned long value) {
    Lock lock(m_mutex);
    m_configurations.LastFullScan = value;
    notifySave();
}

void Config::setBaseVersion(unsigned int value) {
    Lock lock(m_mutex);
    m_configurations.BaseVer = value;
    notifySave();
}

void Config::setBaseUID(const UUID& value) {
    // The version and the UID are set by separate calls. A caller that changes both holds
    // getLock() across them, so that neither a save nor a reader using getLock() sees one without
    // the other.
    Lock lock(m_mutex);
    m_configurations.BaseUUID = value;
    notifySave();
}

// --- The cloud-service interfaces ---

cmn::brontel::AnalysisType Config::analysisTypeToCmn(AV_BRONTEL_AN_TYPE type) const {
    // Any value outside the three known ones maps to Unknown and is not cast blindly. No member is
    // used, so it can be called with or without the mutex.
    switch (type) {
        case AV_BRONTEL_AN_TYPE_1:
            return cmn::brontel::AnalysisType::Type1;
        case AV_BRONTEL_AN_TYPE_2:
            return cmn::brontel::AnalysisType::Type2;
        case AV_BRONTEL_AN_TYPE_3:
            return cmn::brontel::AnalysisType::Type3;
        default:
            return cmn::brontel::AnalysisType::Unknown;
    }
}

std::string Config::rlkHost() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Rlk.Host;
}

// Does nothing: a new host comes in through setRlkSettings(), which stores it.
void Config::setRlkHost(const std::string&) {}

std::int16_t Config::rlkTcpPort() const {
    Lock lock(m_mutex);
    return static_cast<std::int16_t>(m_activeConfiguration->Rlk.TcpPort);
}

void Config::setRlkTcpPort(std::int16_t port) {
    // setRlkSettings() stores the port before the wrapper passes it on to here, so there is
    // nothing left to store. Calling setRlkSettings() from this method could send the notification
    // round in a loop.
    TVL_LOG_DEBUG("[Config] New Rlk Tcp port received: " << port);
}

std::int16_t Config::rlkUdpPort() const {
    Lock lock(m_mutex);
    return static_cast<std::int16_t>(m_activeConfiguration->Rlk.UdpPort);
}

void Config::setRlkUdpPort(std::int16_t port) {
    TVL_LOG_DEBUG("[Config] New Rlk Udp port received: " << port);
}

std::string Config::brontelApiKey() const {
    Lock lock(m_mutex);
    // The key comes from the client settings, so it stays the same when the active configuration
    // changes, unlike the host and the other cloud-analysis values.
    return m_clientSettings.BrontelApiKey;
}

// The key itself is a secret and never reaches the log.
void Config::setBrontelApiKey(const std::string&) {
    TVL_LOG_DEBUG("[Config] New  BrontelApiKey received: ");
}

std::string Config::brontelCloudHostAddress() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Brontel.Host;
}

void Config::setBrontelCloudHostAddress(const std::string&) {}

bool Config::brontelEnabled() const {
    Lock lock(m_mutex);
    return m_activeConfiguration->Brontel.SubmitEnabled;
}

void Config::setBrontelEnabled(bool enabled) {
    TVL_LOG_DEBUG("[Config] New  BrontelSubmitEnabled received: " << (enabled ? "1" : "0"));
}

cmn::brontel::AnalysisType Config::brontelAnalysisType() const {
    Lock lock(m_mutex);
    return analysisTypeToCmn(m_activeConfiguration->Brontel.AnalysisType);
}

void Config::setBrontelAnalysisType(cmn::brontel::AnalysisType type) {
    TVL_LOG_DEBUG("[Config] New  BrontelAnalysisType received: " << static_cast<char>(type));
}

unsigned long Config::brontelUploadSizeLimit() const {
    Lock lock(m_mutex);
    // The multiplication is done in unsigned long, 64 bits wide on 64-bit Linux. A limit of 10
    // gives 10485760 bytes, and 4096 gives 4294967296, which would no longer fit in 32 bits.
    return static_cast<unsigned long>(m_activeConfiguration->Brontel.UploadFileSizeLimit) * 1048576ul;
}

void Config::setBrontelUploadSizeLimit(unsigned long limit) {
    TVL_LOG_DEBUG("[Config] New  BrontelUploadSizeLimit received: " << limit);
}

// --- Record factories ---

std::shared_ptr<CfgTarget> doCreateExclusionItem(const std::string& fileName, const std::string& deviceName,
                                                 unsigned int flags, const std::string& uid,
                                                 const std::string& groupName) {
    // The constructor arguments are only a start: the name and the flags are assigned again below.
    // Nothing is checked here; addExclusionItem() does that before it stores the item.
    auto target = std::make_shared<CfgTarget>("", 0);
    target->FileName = fileName;
    target->DeviceName = deviceName;
    target->Flags = flags;
    target->UID = UUID(uid);
    target->GroupName = groupName;
    return target;
}

std::shared_ptr<CfgFileName> doCreateTarget(const std::string& deviceName, const std::string& fileName) {
    // The device name comes first here, while doCreateExclusionItem() takes the file name first.
    // Both are strings, so swapped arguments compile without complaint.
    auto target = std::make_shared<CfgFileName>();
    target->DeviceName = deviceName;
    target->FileName = fileName;
    return target;
}

std::shared_ptr<AVSchedule> doCreateScheduleItem(unsigned int daysMask, unsigned int hour, bool isPM,
                                                 unsigned int minute, const std::string& name,
                                                 const std::string& profileName, const std::string& uid) {
    auto schedule = std::make_shared<AVSchedule>();
    // Hour and isPM are stored side by side with no conversion or range check. The profile is
    // linked by name only, and whether it exists is not looked up here.
    schedule->DaysMask = daysMask;
    schedule->Hour = hour;
    schedule->IsPM = isPM;
    schedule->Minute = minute;
    schedule->Name = name;
    schedule->ProfileName = profileName;
    schedule->UID = UUID(uid);
    return schedule;
}

std::shared_ptr<AVProfile> doCreateProfileItem(unsigned int type, const std::string& name, const std::string& uid,
                                               const std::vector<std::shared_ptr<CfgFileName>>& targets) {
    auto profile = std::make_shared<AVProfile>();
    profile->setProfileType(type);
    profile->Name = name;
    profile->UID = UUID(uid);
    // The vector is copied but its targets are shared with the caller's list, so changing a target
    // afterwards changes this profile too.
    profile->Targets = targets;
    return profile;
}
