// Config: the process-wide facade of the product's settings file. It owns the parsed document,
// holds every setting in memory, reads them from a document, writes them back and saves, and
// offers copies to callers and validated setters.
//
// Lock order, taken in this order and released in reverse: the file's fcntl lock, the
// document's mutexes, then the recursive m_mutex. Setters take only m_mutex and never the file;
// callers must not call read() or write() while they hold getLock().
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/singleton.h"
#include "config/brontel_settings.h"
#include "config/client_settings.h"
#include "config/ksv_configurations.h"
#include "config/options.h"
#include "config/rlk_settings.h"
#include "config/xml_document.h"

class SaveConfigThread;

// The product's settings file: the install path followed by "/etc/TARVEL.xml".
static const std::string g_tarvelXmlPath = VEXConfig::KSV_XML_PATH;

class Config : public syncobject::CSingleton<Config>,
               public cmn::rlk::IRlkSettings,
               public cmn::brontel::IBrontelSettings,
               public std::enable_shared_from_this<Config> {
    friend class syncobject::CSingleton<Config>;

public:
    // The format version this library writes.
    static constexpr unsigned char CONF_TRUE_VERSION = 3;

    class CConfXmlVersionMgr;
    // One specialisation per record type (validator.h); validators only look and never log.
    template <typename T>
    struct CValidator {
        static bool validate(const T& value);
    };

    ~Config() override;

    // --- Reading and writing (the document is parsed once, when the Config is created) ---

    // Reads every setting from the document parsed at construction, under the file's read lock.
    bool read();
    // Reads every setting from the document that holds `node` (its document node), such as a
    // document the caller parsed itself. Stops at the first failure, keeping what was read.
    bool read(VEXConfig::DomNode& node);
    // Writes every setting into the document and saves the file, under the file's write lock.
    // Refused (false) when the file did not parse at construction, when the last read of the
    // settings stopped part-way or none completed yet (the members then hold defaults or half
    // of a file), or when the write lock cannot be had: a save never drops settings it did not
    // read, nor runs while another process may read the file.
    bool write();
    // Writes every setting into the document that holds `node`, without saving.
    void writeIntoNode(VEXConfig::DomNode& node);
    // Writes every setting and the format-version stamps into the document node `node`, as
    // write() does before it saves; no lock, no save.
    void writeDocument(VEXConfig::DomNode& node);

    // "\TARVEL\Selvaris\Configurations\A<Active>", then "\" and `suffix` when one is given.
    std::string getActiveConfigurationPath(const std::string& suffix) const;
    // The active configuration alone, at that path of the document holding `node`; no lock.
    bool readActiveConfiguration(VEXConfig::DomNode& node);
    bool writeActiveConfiguration(VEXConfig::DomNode& node);

    // --- The named configurations and the active one ---
    void setActiveConfiguration(unsigned int index);
    bool setActiveConfigByName(const std::string& name);
    unsigned int getActiveConfigurationNum() const;
    bool addConfiguration(std::shared_ptr<KSVConfiguration> configuration, bool save);
    bool replaceConfiguration(std::shared_ptr<KSVConfiguration> configuration, bool save);
    bool removeConfiguration(const std::string& name);
    bool removeConfiguration(unsigned long index);
    bool setKSVConfigurations(const KSVConfigurations& configurations, bool save);

    // --- Observable cloud-service settings ---
    // Creates the two observable wrappers around this Config (throws std::bad_weak_ptr when
    // the Config is not owned by a shared pointer). The wrappers keep the Config alive.
    void init();
    std::shared_ptr<cmn::rlk::IRlkSettings> getIRlkSettingsPtr();
    std::shared_ptr<cmn::brontel::IBrontelSettings> getIBrontelSettingsPtr();
    std::shared_ptr<cmn::rlk::RlkObservableSettings> getRlkObservableSettings() const;
    std::shared_ptr<cmn::brontel::BrontelObservableSettings> getBrontelObservableSettings() const;

    // A new document holding the whole tree as it was at the last read(); empty before.
    std::shared_ptr<VEXConfig::DomDocument> getXmlConfigPrototype() const;
    // Holds m_mutex, so that several accessor calls see one state.
    std::unique_lock<std::recursive_mutex> getLock();

    // --- Getters: copies, except getKSVConfigurationsCopy (shares the configurations) and
    // findAVSchedule (the stored object) ---
    std::uint32_t getRealtimeFlags() const;
    std::uint32_t getRealtimeScanningMode() const;
    std::uint32_t getRealtimeMaxAlertDuration() const;
    AVRealTimeSettings getRealtimeSettingsCopy() const;
    AVManualSettings getAVManualSettingsCopy() const;
    AVScheduledScanSettings getAVScheduleSettingsCopy() const;
    AVSettings getAVSettingsCopy() const;
    std::vector<std::shared_ptr<CfgTarget>> getExclusionsCopy() const;
    std::vector<std::shared_ptr<AVProfile>> getAVProfilesCopy() const;
    std::vector<std::shared_ptr<AVSchedule>> getAVSchedulesCopy() const;
    std::shared_ptr<AVProfile> findProfile(const std::string& name);
    std::shared_ptr<AVProfile> findProfileByUid(const std::string& uid);
    std::shared_ptr<AVSchedule> findAVSchedule(const std::string& uid);
    KSVSettings getKSVSettingsCopy() const;
    CFileRatingSettings getFileRatingSettingsCopy() const;
    CRlkSettings getRlkSettingsCopy() const;
    CBrontelSettings getBrontelSettingsCopy() const;
    StateData getStateDataCopy() const;
    VEXDaemonSettings getDaemonSettingsCopy() const;
    KSVConfiguration getActiveConfigurationCopy() const;
    std::shared_ptr<KSVConfiguration> getConfigByNameCopy(const std::string& name);
    KSVConfigurations getKSVConfigurationsCopy() const;
    std::uint64_t getLastUpdate() const;
    std::uint64_t getLastFullScan() const;
    std::uint32_t getBaseVersion() const;
    UUID getBaseUID() const;
    Options getOptionsCopy() const;
    ProxySettings getProxySettingsCopy() const;
    ZkmSettings getZkmSettingsCopy() const;
    std::list<std::string> getUpdatesHosts() const;
    // The update hosts without empty entries and those starting with "!".
    std::list<std::string> getActiveUpdatesHosts() const;
    config::CClientSettings getClientSettingsCopy() const;
    std::string getComputerID() const;
    std::uint32_t getProductMode() const;
    std::uint32_t getDaemonMode() const;
    bool isConfigValid() const { return m_configValid.load(); }
    unsigned char getVersion() const { return m_version.load(); }
    const std::string& getQuarantineFolder() const { return AVSettings::s_QuarantineFolder; }
    bool isPredefinedProfile(const UUID& uid) const;

    // --- Setters: validate (where a validator exists), store, then ask for a save (always, or
    // when `save` is true). An invalid record changes nothing and returns false; so does a
    // value that would not read back from the file (a required text empty or blank, a proxy
    // password too long), and a change of the active configuration while that is not in the
    // list of configurations (write() would not save it); both with an ERROR line ---
    bool setRealtimeSettings(const AVRealTimeSettings& settings, bool save);
    bool updateRealtimeSettings(const AVRealTimeSettings& settings, bool save);
    bool setAVManualSettings(const AVManualSettings& settings, bool save);
    bool setAVScheduleSettings(const AVScheduledScanSettings& settings, bool save);
    bool setAVSettings(const AVSettings& settings, bool save);
    bool setExclusions(const std::vector<std::shared_ptr<CfgTarget>>& exclusions, bool save);
    bool addExclusionItem(const std::string& fileName, const std::string& deviceName, unsigned int flags,
                          const std::string& uid, const std::string& groupName);
    bool setAVProfiles(const std::vector<std::shared_ptr<AVProfile>>& profiles, bool save);
    bool addAVProfile(const std::shared_ptr<AVProfile>& profile, bool save);
    bool updateAVProfile(const std::shared_ptr<AVProfile>& profile);
    bool renameAVProfile(const std::shared_ptr<AVProfile>& profile);
    bool removeAVProfile(const std::shared_ptr<AVProfile>& profile);
    bool setAVSchedules(const std::vector<std::shared_ptr<AVSchedule>>& schedules, bool save);
    bool addAVSchedule(const std::shared_ptr<AVSchedule>& schedule, bool save);
    bool editAVSchedule(const std::shared_ptr<AVSchedule>& schedule);
    bool removeAVSchedule(const std::shared_ptr<AVSchedule>& schedule);
    bool setKSVSettings(const KSVSettings& settings, bool save);
    bool setFileRatingSettings(const CFileRatingSettings& settings, bool save);
    // The new ports also go to the file-lookup wrapper's observers (after init()).
    bool setRlkSettings(const CRlkSettings& settings, bool save);
    // Enabled, analysis type and upload limit also go to the cloud-analysis wrapper.
    bool setBrontelSettings(const CBrontelSettings& settings, bool save);
    bool setStateData(const StateData& stateData);
    bool setDaemonSettings(const VEXDaemonSettings& settings);
    bool setOptions(const Options& options, bool save);
    void setZkmSettings(const ZkmSettings& settings);
    void setUpdatesHosts(const std::list<std::string>& hosts);
    // The key also goes to the cloud-analysis wrapper's observers (after init()).
    bool setClientSettings(const config::CClientSettings& settings, bool save);
    bool setComputerID(const std::string& computerId);
    void setLastUpdate(unsigned long value);
    void setLastFullScan(unsigned long value);
    void setBaseVersion(unsigned int value);
    void setBaseUID(const UUID& value);

    // --- The cloud-service interfaces: getters read the active configuration; setters only
    // log (the observable wrappers forward to them) ---
    std::string rlkHost() const override;
    void setRlkHost(const std::string& host) override;
    std::int16_t rlkTcpPort() const override;
    void setRlkTcpPort(std::int16_t port) override;
    std::int16_t rlkUdpPort() const override;
    void setRlkUdpPort(std::int16_t port) override;
    std::string brontelApiKey() const override;
    void setBrontelApiKey(const std::string& key) override;
    std::string brontelCloudHostAddress() const override;
    void setBrontelCloudHostAddress(const std::string& address) override;
    bool brontelEnabled() const override;
    void setBrontelEnabled(bool enabled) override;
    cmn::brontel::AnalysisType brontelAnalysisType() const override;
    void setBrontelAnalysisType(cmn::brontel::AnalysisType type) override;
    // The stored limit (megabytes) in bytes.
    unsigned long brontelUploadSizeLimit() const override;
    void setBrontelUploadSizeLimit(unsigned long limit) override;

    // --- The save thread: no program of the product starts it. Start and stop are called from
    // one thread while no setter runs ---
    bool startSaveConfigThread();
    // Stops the thread after one last write and waits for it.
    void stopSaveConfigThread();
    void writeNow();

private:
    Config();

    // Element paths from the document node, shared with the version manager.
    static constexpr const char* s_selvarisPath = "TARVEL\\Selvaris";
    static constexpr const char* s_configurationsPath = "TARVEL\\Selvaris\\Configurations";
    static constexpr const char* s_optionsPath = "TARVEL\\Selvaris\\Options";

    // What writeIntoNode saw under m_mutex, for the version stamps that follow it.
    struct WrittenState {
        std::size_t configurations = 0;
        unsigned char version = 0;
    };
    WrittenState writeMembers(VEXConfig::DomNode& node);

    void readVersion(VEXConfig::DomNode& node);
    bool readKSVConfigurations(VEXConfig::DomNode& node);
    bool readOptions(VEXConfig::DomNode& node);
    bool readProductMode(VEXConfig::DomNode& node);
    bool readComputerID(VEXConfig::DomNode& node);
    void writeComputerID(VEXConfig::DomNode& node);
    void writeVersion(VEXConfig::DomNode& node);
    bool writeClientSettings(VEXConfig::DomNode& node);
    void initXmlConfigPrototype(VEXConfig::XmlDocument& storage);
    cmn::brontel::AnalysisType analysisTypeToCmn(AV_BRONTEL_AN_TYPE type) const;
    // Asks the save thread for a write; called with m_mutex held.
    void notifySave();
    template <typename T, typename Place>
    bool storeValidated(const char* setter, const T& value, bool save, Place place);
    template <typename T, typename Place>
    bool storeInActive(const char* setter, const T& value, bool save, Place place);
    // Whether a change of the active configuration reaches the file; logs the refusal. Called
    // with m_mutex held.
    bool activeConfigurationStored(const char* setter) const;
    // `readsBack` (whether a value reads back from the file), logging the refusal when false.
    static bool storable(const char* setter, bool readsBack);

    std::unique_ptr<VEXConfig::XmlDocument> m_storage;
    std::unique_ptr<SaveConfigThread> m_saveThread;
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<VEXConfig::DomDocument> m_prototype;  // accessed atomically, outside m_mutex
    KSVConfigurations m_configurations;
    std::shared_ptr<KSVConfiguration> m_activeConfiguration;
    Options m_options;
    config::CClientSettings m_clientSettings;
    std::uint32_t m_productMode = 0;
    std::uint32_t m_daemonMode = 0;
    std::string m_computerId;
    std::atomic<bool> m_configValid{false};
    // Whether the last read of the settings, from any document, completed.
    std::atomic<bool> m_readComplete{false};
    std::atomic<unsigned char> m_version{0};
    const unsigned char m_writeVersion = CONF_TRUE_VERSION;
    std::shared_ptr<cmn::rlk::RlkObservableSettings> m_rlkObservableSettings;
    std::shared_ptr<cmn::brontel::BrontelObservableSettings> m_brontelObservableSettings;
};

// Records built from their parts (no lock; each returns a new object).
std::shared_ptr<CfgTarget> doCreateExclusionItem(const std::string& fileName, const std::string& deviceName,
                                                 unsigned int flags, const std::string& uid,
                                                 const std::string& groupName);
std::shared_ptr<CfgFileName> doCreateTarget(const std::string& deviceName, const std::string& fileName);
std::shared_ptr<AVSchedule> doCreateScheduleItem(unsigned int daysMask, unsigned int hour, bool isPM,
                                                 unsigned int minute, const std::string& name,
                                                 const std::string& profileName, const std::string& uid);
std::shared_ptr<AVProfile> doCreateProfileItem(unsigned int type, const std::string& name, const std::string& uid,
                                               const std::vector<std::shared_ptr<CfgFileName>>& targets);

#include "config/validator.h"
