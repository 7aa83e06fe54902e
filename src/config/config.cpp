// The Config facade: construction, the read and write paths, the named configurations, the
// observable wrappers and the prototype snapshot.
#include "config/config.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "common/logger.h"
#include "common/string_format.h"
#include "config/conf_version_mgr.h"
#include "config/reads_back.h"
#include "config/save_config_thread.h"

namespace {
// Moves settings between the XML document in memory and the member records, and manages the list
// of named configurations. Reading fills the members, points the active record at its list entry,
// and then checks the later sections and validates. Writing goes the other way and saves only if
// the file was locked, had parsed and was read completely. Locks are taken in one order: file
// lock, document mutexes, then m_mutex. The setters for the list change memory under m_mutex and
// leave the file to the save thread.
const char* const s_clientSettingsParentPath = "\\TARVEL\\Selvaris";
const char* const s_Version = "Version";
const char* const s_Mode = "Mode";
const char* const s_ModeSrx = "ModeSrx";
const char* const s_ComputerID = "ComputerID";

// The Config whose save thread gets its last write at exit. After init() the Config and its
// observable wrappers keep each other alive, so its destructor, which would stop the thread,
// never runs.
std::atomic<Config*> s_flushAtExit{nullptr};

// The pointer is null when no save thread was started or when its Config has already been
// destroyed; there is nothing to flush then.
void flushAtExit() {
    if (Config* config = s_flushAtExit.load()) {
        config->stopSaveConfigThread();
    }
}

// The document node above the storage's root element (null when the tree is empty).
VEXConfig::DomNode documentNode(VEXConfig::XmlDocument& storage) {
    return storage.getNode("").root();
}
}  // namespace

Config::Config()
    : m_storage(std::make_unique<VEXConfig::XmlDocument>(g_tarvelXmlPath)),
      m_activeConfiguration(std::make_shared<KSVConfiguration>()) {}

Config::~Config() {
    Config* self = this;
    // Clears the exit hook only if it names this object, so destroying one Config does not cancel
    // the last write of another.
    s_flushAtExit.compare_exchange_strong(self, nullptr);
    // The save thread's last write needs every member, so it ends first.
    stopSaveConfigThread();
    m_saveThread.reset();
    m_brontelObservableSettings.reset();
    m_rlkObservableSettings.reset();
    m_computerId.clear();
    m_activeConfiguration.reset();
    m_prototype.reset();
    m_storage.reset();
}

// A false result does not undo what was read: the members keep their partial values, and
// m_readComplete stops write() from saving them.
bool Config::read() {
    FileLock& fileLock = m_storage->XMLFileLock();
    {
        // Declared before the mutex guard and so destroyed after it: the document mutex is
        // released first, the file lock last.
        ScopedFileUnlock unlock(fileLock);
        // The document in memory is read whatever the lock call says: it is never re-parsed.
        fileLock.LockRead();
        std::lock_guard<std::mutex> access(m_storage->accessMutex());
        VEXConfig::DomNode node = documentNode(*m_storage);
        m_configValid.store(read(node));
        // Taken even when the read failed, so the snapshot shows the document as it is, not
        // whether it was accepted.
        initXmlConfigPrototype(*m_storage);
    }
    TVL_LOG_DEBUG("Configuration has been read");
    return m_configValid.load();
}

bool Config::read(VEXConfig::DomNode& node) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Every failing step below leaves the members part-read, which write() must not save.
    m_readComplete.store(false);
    // Comes first because the version manager below needs m_version to know which sections the
    // file must hold.
    readVersion(node);
    if (!readKSVConfigurations(node)) {
        TVL_LOG_ERROR("Failed to read KSV configuration");
        return false;
    }
    if (!readOptions(node)) {
        TVL_LOG_ERROR("Failed to read options");
        return false;
    }
    if (!readProductMode(node)) {
        TVL_LOG_ERROR("Failed to read product mode from config");
        return false;
    }
    if (!readComputerID(node)) {
        TVL_LOG_ERROR("Failed to read computer ID from config");
        return false;
    }
    // Looks redundant but is needed: the list now holds new records, and this points
    // m_activeConfiguration at the one the file selects. It must follow readKSVConfigurations().
    // The nested locking works because m_mutex is recursive.
    setActiveConfiguration(getActiveConfigurationNum());
    CConfXmlVersionMgr versions(*this, m_version.load());
    if (!versions.readVersionMgr(node)) {
        TVL_LOG_ERROR("Failed to read and validate version specific properties");
        return false;
    }
    if (!CValidator<std::vector<std::shared_ptr<KSVConfiguration>>>::validate(m_configurations.configurations)) {
        TVL_LOG_ERROR("Failed to validate KSV configurations");
        return false;
    }
    if (!CValidator<Options>::validate(m_options)) {
        TVL_LOG_ERROR("Failed to validate options");
        return false;
    }
    // Set only after validation, so write() is allowed only once every step has passed.
    m_readComplete.store(true);
    return true;
}

// Refuses in three cases and leaves the file untouched in each. The messages are logged after the
// block, when all locks have been released.
bool Config::write() {
    FileLock& fileLock = m_storage->XMLFileLock();
    const char* refused = nullptr;
    bool saved = false;
    {
        ScopedFileUnlock unlock(fileLock);
        // Without the write lock another process could read a half-written file.
        const bool locked = fileLock.LockRead() && fileLock.LockWrite();
        // Takes both mutexes together without risk of deadlock between them. writeMembers() locks
        // m_mutex later, so a caller must not hold that mutex when it calls write().
        std::scoped_lock documentLocks(m_storage->accessMutex(), m_storage->writeMutex());
        if (!locked) {
            refused = "The settings file could not be locked for writing";
        } else if (!m_storage->parsed()) {
            // Whatever the tree holds now came from a file that did not parse; saving it would
            // replace the file with that remnant.
            refused = "The settings file did not parse when it was loaded";
        } else if (!m_readComplete.load()) {
            // Defaults or half of a file: saving them would drop the settings not read.
            refused = "The settings were not read completely";
        } else {
            VEXConfig::DomNode node = documentNode(*m_storage);
            writeDocument(node);
            saved = m_storage->save();
        }
    }
    if (refused) {
        TVL_LOG_ERROR("[Config::write] " << refused << "; it is left as it is");
    }
    if (saved) {
        TVL_LOG_DEBUG("Configuration has been saved");
    } else {
        TVL_LOG_ERROR("Failed to save configuration");
    }
    return saved;
}

// Fills a node without the version stamps of writeDocument(). It takes no document lock, so the
// caller must make sure nobody else uses the node.
void Config::writeIntoNode(VEXConfig::DomNode& node) {
    writeMembers(node);
}

// The members go first because the stamps belong on the elements that this write has just filled.
// The count is handed over since m_mutex is free again by then.
void Config::writeDocument(VEXConfig::DomNode& node) {
    const WrittenState written = writeMembers(node);
    CConfXmlVersionMgr versions(*this, written.version, written.configurations);
    versions.writeVersionMgr(node);
}

// Holds m_mutex across all parts, so the document gets one consistent state and not half of a
// setter's change.
Config::WrittenState Config::writeMembers(VEXConfig::DomNode& node) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    VEXConfig::DomNode configurations = node.getNode(s_configurationsPath);
    m_configurations.write(configurations);
    VEXConfig::DomNode options = node.getNode(s_optionsPath);
    m_options.write(options);
    writeComputerID(node);
    writeVersion(node);
    writeClientSettings(node);
    WrittenState state;
    // Taken with the write, so the version stamps cover exactly the elements written here.
    state.configurations = configurations ? m_configurations.configurations.size() : 0;
    state.version = m_version.load();
    return state;
}

// Builds the path from the active index: with Active 2 it ends in "\A2", followed by the delimiter
// and the suffix if there is one.
std::string Config::getActiveConfigurationPath(const std::string& suffix) const {
    // From the document's root whatever node is given.
    std::string path = string_format("\\%s\\A%d", s_configurationsPath, static_cast<int>(getActiveConfigurationNum()));
    if (!suffix.empty()) {
        path += VEXConfig::PATH_DELIMITER + suffix;
    }
    return path;
}

// Reads into the existing active record, so everyone who shares it sees the new values. The other
// configurations are not touched.
bool Config::readActiveConfiguration(VEXConfig::DomNode& node) {
    VEXConfig::DomNode element = node.getNode(getActiveConfigurationPath(std::string()));
    return m_activeConfiguration->read(element);
}

bool Config::writeActiveConfiguration(VEXConfig::DomNode& node) {
    VEXConfig::DomNode element = node.getNode(getActiveConfigurationPath(std::string()));
    return m_activeConfiguration->write(element);
}

void Config::readVersion(VEXConfig::DomNode& node) {
    std::uint32_t version = 0;
    // A missing version counts as 0, the oldest format, so no later section is required.
    if (!node.getNode(s_selvarisPath).getAttribute(s_Version, version)) {
        version = 0;
    }
    // Keeps the low byte only: 3 stays 3, and 258 becomes 2.
    m_version.store(static_cast<unsigned char>(version & 0xFFu));
}

void Config::writeVersion(VEXConfig::DomNode& node) {
    node.getNode(s_selvarisPath).setAttribute(s_Version, static_cast<std::uint32_t>(m_writeVersion));
}

bool Config::readKSVConfigurations(VEXConfig::DomNode& node) {
    VEXConfig::DomNode configurations = node.getNode(s_configurationsPath);
    return m_configurations.read(configurations);
}

bool Config::readOptions(VEXConfig::DomNode& node) {
    VEXConfig::DomNode options = node.getNode(s_optionsPath);
    return m_options.read(options);
}

// Both attributes are required. If the second is missing, the first has already been stored, and
// the failed read leaves m_readComplete false.
bool Config::readProductMode(VEXConfig::DomNode& node) {
    VEXConfig::DomNode selvaris = node.getNode(s_selvarisPath);
    return selvaris.getAttribute(s_Mode, m_productMode) && selvaris.getAttribute(s_ModeSrx, m_daemonMode);
}

bool Config::readComputerID(VEXConfig::DomNode& node) {
    return node.getNode(s_selvarisPath).getAttribute(s_ComputerID, m_computerId);
}

void Config::writeComputerID(VEXConfig::DomNode& node) {
    node.getNode(s_selvarisPath).setAttribute(s_ComputerID, m_computerId);
}

// The section sits below the Selvaris element, where readConfForVer2() looks for it.
bool Config::writeClientSettings(VEXConfig::DomNode& node) {
    VEXConfig::DomNode client =
        node.getNode(s_clientSettingsParentPath).getSubNode(config::CClientSettings::s_clientSettings);
    return m_clientSettings.write(client);
}

// Prints the tree to text and parses it again, which gives a snapshot that later changes to the
// live document cannot reach.
void Config::initXmlConfigPrototype(VEXConfig::XmlDocument& storage) {
    VEXConfig::XMLStringWriter writer;
    storage.getNode("").print(writer, "\t", pugi::format_indent, pugi::encoding_auto, 0);
    auto prototype = std::make_shared<VEXConfig::DomDocument>();
    if (!prototype->load_string(writer.str().c_str(), pugi::parse_default)) {
        // Text that does not parse leaves no snapshot, and getXmlConfigPrototype() then returns
        // null.
        prototype.reset();
    }
    // Swapped atomically because readers do not take m_mutex: they get either the old or the new
    // snapshot, and their pointer keeps it alive.
    std::atomic_store(&m_prototype, prototype);
}

// Returns a fresh copy on each call, so callers may edit it without changing the shared snapshot.
// Null means that no snapshot exists.
std::shared_ptr<VEXConfig::DomDocument> Config::getXmlConfigPrototype() const {
    const std::shared_ptr<VEXConfig::DomDocument> prototype = std::atomic_load(&m_prototype);
    if (!prototype) {
        return nullptr;
    }
    auto copy = std::make_shared<VEXConfig::DomDocument>();
    copy->reset(*prototype);
    return copy;
}

// The mutex stays held as long as the caller keeps the result. Other setters may be called
// meanwhile on the same thread, but not read() or write(), which need the file and document locks
// first.
std::unique_lock<std::recursive_mutex> Config::getLock() {
    return std::unique_lock<std::recursive_mutex>(m_mutex);
}

// The caller has already done the check and passes its result; this only logs a refusal with the
// setter's name.
bool Config::storable(const char* setter, bool readsBack) {
    if (readsBack) {
        return true;
    }
    TVL_LOG_ERROR("[Config::" << setter << "] The value would not read back from the settings file; refused");
    return false;
}

// Compares pointers, not names or contents: a record equal to a list entry but held separately
// does not count, since a write saves the list.
bool Config::activeConfigurationStored(const char* setter) const {
    const auto& list = m_configurations.configurations;
    if (std::find(list.begin(), list.end(), m_activeConfiguration) != list.end()) {
        return true;
    }
    TVL_LOG_ERROR("[Config::" << setter << "] The active configuration is not in the list of configurations; refused");
    return false;
}

// Callers hold m_mutex, which guards m_saveThread. Before startSaveConfigThread() the request is
// dropped and the change stays in memory.
void Config::notifySave() {
    if (m_saveThread) {
        m_saveThread->saveNow();
    }
}

unsigned int Config::getActiveConfigurationNum() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_configurations.Active;
}

void Config::setActiveConfiguration(unsigned int index) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Index and pointer change together so that they name the same record. An index past the end
    // changes neither.
    if (index < m_configurations.configurations.size()) {
        m_configurations.Active = index;
        m_activeConfiguration = m_configurations.configurations[index];
    }
    notifySave();
}

bool Config::setActiveConfigByName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto& list = m_configurations.configurations;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first entry with this name wins; null entries are skipped. Without a match the
        // selection stays and no save is requested.
        if (list[i] && list[i]->Name == name) {
            m_configurations.Active = static_cast<std::uint32_t>(i);
            m_activeConfiguration = list[i];
            notifySave();
            return true;
        }
    }
    return false;
}

// Refuses a null or invalid record, one that would not survive a round trip through the file, and
// a name that is already taken.
bool Config::addConfiguration(std::shared_ptr<KSVConfiguration> configuration, bool save) {
    if (!configuration) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!CValidator<KSVConfiguration>::validate(*configuration) ||
        !storable("addConfiguration", VEXConfig::readsBack(*configuration))) {
        return false;
    }
    auto& list = m_configurations.configurations;
    // Names must be unique here because selecting, replacing and removing by name all stop at the
    // first match.
    for (const auto& entry : list) {
        if (entry && entry->Name == configuration->Name) {
            return false;
        }
    }
    // Stores a copy, so later edits to the caller's object do not enter the list unchecked.
    list.push_back(std::make_shared<KSVConfiguration>(*configuration));
    // Num is kept equal to the list's length after each addition or removal.
    m_configurations.Num = static_cast<std::uint32_t>(list.size());
    if (save) {
        notifySave();
    }
    return true;
}

// The name is the key: an entry with the same name is replaced in its position, so indexes stay
// valid. Without a match nothing is added and the result is false.
bool Config::replaceConfiguration(std::shared_ptr<KSVConfiguration> configuration, bool save) {
    if (!configuration) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!CValidator<KSVConfiguration>::validate(*configuration) ||
        !storable("replaceConfiguration", VEXConfig::readsBack(*configuration))) {
        return false;
    }
    for (auto& entry : m_configurations.configurations) {
        if (entry && entry->Name == configuration->Name) {
            entry = std::make_shared<KSVConfiguration>(*configuration);
            if (save) {
                notifySave();
            }
            return true;
        }
    }
    return false;
}

bool Config::removeConfiguration(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto& list = m_configurations.configurations;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i] || list[i]->Name != name) {
            continue;
        }
        // The active record cannot be removed, which keeps m_activeConfiguration in the list.
        if (list[i] == m_activeConfiguration) {
            return false;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        m_configurations.Num = static_cast<std::uint32_t>(list.size());
        // Entries behind the gap move down by one. With Active 3 and entry 1 removed, Active
        // becomes 2 and still names the same record.
        if (m_configurations.Active > i) {
            --m_configurations.Active;
        }
        notifySave();
        return true;
    }
    return false;
}

// Turns the index into a name and leaves the removal to the overload above, so its refusals for an
// empty name and the active record apply here too.
bool Config::removeConfiguration(unsigned long index) {
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const auto& list = m_configurations.configurations;
        // At least one configuration must remain, so a list of one is refused whatever the index.
        if (list.size() < 2 || index >= list.size() || !list[index]) {
            return false;
        }
        name = list[index]->Name;
    }
    return removeConfiguration(name);
}

bool Config::setKSVConfigurations(const KSVConfigurations& configurations, bool save) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // One null or invalid entry rejects the whole set before the current list is touched.
    for (const auto& entry : configurations.configurations) {
        if (!entry || !CValidator<KSVConfiguration>::validate(*entry)) {
            return false;
        }
    }
    if (!storable("setKSVConfigurations", VEXConfig::readsBack(configurations))) {
        return false;
    }
    m_configurations = configurations;
    if (m_configurations.Active >= m_configurations.configurations.size()) {
        return false;
    }
    // The old pointer belongs to the previous list, so it must be moved to the entry that the new
    // Active selects.
    m_activeConfiguration = m_configurations.configurations[m_configurations.Active];
    if (save) {
        notifySave();
    }
    return true;
}

// Needs a Config already owned by a shared_ptr, because shared_from_this() throws otherwise; it
// therefore cannot be called from the constructor.
void Config::init() {
    auto rlk = std::make_shared<cmn::rlk::RlkObservableSettings>(
        std::static_pointer_cast<cmn::rlk::IRlkSettings>(shared_from_this()));
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_rlkObservableSettings = std::move(rlk);
    }
    auto brontel = std::make_shared<cmn::brontel::BrontelObservableSettings>(
        std::static_pointer_cast<cmn::brontel::IBrontelSettings>(shared_from_this()));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_brontelObservableSettings = std::move(brontel);
}

std::shared_ptr<cmn::rlk::IRlkSettings> Config::getIRlkSettingsPtr() {
    return shared_from_this();
}

std::shared_ptr<cmn::brontel::IBrontelSettings> Config::getIBrontelSettingsPtr() {
    return shared_from_this();
}

// Null until init() has run. The returned pointer stays valid after the mutex is released.
std::shared_ptr<cmn::rlk::RlkObservableSettings> Config::getRlkObservableSettings() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_rlkObservableSettings;
}

std::shared_ptr<cmn::brontel::BrontelObservableSettings> Config::getBrontelObservableSettings() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_brontelObservableSettings;
}

// May be called again: the new thread object takes the member's place, and the old one is stopped
// before the new one starts.
bool Config::startSaveConfigThread() {
    auto thread = std::make_unique<SaveConfigThread>(*this);
    SaveConfigThread* started = thread.get();
    std::unique_ptr<SaveConfigThread> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        previous = std::exchange(m_saveThread, std::move(thread));
    }
    previous.reset();  // stops and joins the old thread, outside the mutex its last write needs
    // Registered after the singleton was made, so it runs before the singleton goes.
    static const bool registered = std::atexit(flushAtExit) == 0;
    (void)registered;
    // Set on each start, while the exit handler is registered once, so the handler serves the
    // Config that started a thread last.
    s_flushAtExit.store(this);
    started->start();
    return true;
}

void Config::stopSaveConfigThread() {
    SaveConfigThread* thread = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Only the pointer is fetched under m_mutex. Joining with it held could block forever,
        // since the thread's last write locks the same mutex in writeMembers().
        thread = m_saveThread.get();
    }
    if (thread) {
        thread->stopThread();
        thread->join();
    }
}

// Hands the request to the save thread and reports no result; without a started thread it does
// nothing.
void Config::writeNow() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    notifySave();
}
