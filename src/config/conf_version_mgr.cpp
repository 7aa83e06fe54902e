// Reading and stamping the sections of format versions 2 and 3.
#include "config/conf_version_mgr.h"

#include <utility>

#include "common/logger.h"
#include "config/cfg_array.h"

namespace {
// Applies the version rules to sections that came after the first file format.
// Config::read(DomNode&) runs the read steps after the base sections, since they fill records in a
// configuration list that must already exist. Config::writeDocument() runs the write steps after
// the members are written and only stamps elements. The file's version decides whether a missing
// or unreadable section is an error.
const char* const s_EnableProcMon = "EnableProcMon";
const char* const s_EnableFileSystemMon = "EnableFileSystemMon";

using Section = std::pair<CfgNode*, const char*>;
}  // namespace

Config::CConfXmlVersionMgr::CConfXmlVersionMgr(Config& config, unsigned char version, std::size_t configurations)
    : m_config(config), m_fileVersion(version), m_configurations(configurations) {
    // The steps capture this object, so a copy of the manager would still call into the original.
    // Use it where it was constructed.
    m_readers.emplace_back([this](VEXConfig::DomNode& node) { return readConfForVer2(node); });
    m_writers.emplace_back([this](VEXConfig::DomNode& node) { return writeAttribVer2(node); });
}

bool Config::CConfXmlVersionMgr::readVersionMgr(VEXConfig::DomNode& node) {
    // Steps run in the order they were added, and the first failure skips the rest.
    for (Step& step : m_readers) {
        if (!step(node)) {
            return false;
        }
    }
    return true;
}

bool Config::CConfXmlVersionMgr::writeVersionMgr(VEXConfig::DomNode& node) {
    for (Step& step : m_writers) {
        if (!step(node)) {
            return false;
        }
    }
    return true;
}

bool Config::CConfXmlVersionMgr::readSection(VEXConfig::DomNode& node, unsigned char minVersion,
                                             unsigned char fileVersion, CfgNode& record, const char* name) {
    // For ExternDevice, with minimum 3, a version 2 file gives false and a version 3 file gives
    // true. A file without a version counts as 0, so nothing is required.
    const bool required = fileVersion >= minVersion;
    // Checked before getSubNode(), which creates a missing element and would hide that it was
    // absent.
    if (required && !node.isSubNodeExist(name)) {
        TVL_LOG_ERROR("Failed to read " << name << " from configuration");
        return false;
    }
    VEXConfig::DomNode section = node.getSubNode(name);
    // The read runs for older files too, so a section that is present there is still used; only
    // its failure is ignored.
    if (!record.read(section) && required) {
        TVL_LOG_ERROR("Failed to read " << name << " from configuration");
        return false;
    }
    return true;
}

// Runs inside Config::read(DomNode&), which holds the facade's mutex.
bool Config::CConfXmlVersionMgr::readConfForVer2(VEXConfig::DomNode& node) {
    VEXConfig::DomNode configurations = node.getNode(s_configurationsPath);
    auto& list = m_config.m_configurations.configurations;
    // Element i of the document belongs to record i of the list, so the list must have been read
    // from this same document.
    for (std::size_t i = 0; i < list.size(); ++i) {
        VEXConfig::DomNode an = configurations.getSubNode(VEXConfig::arrayElementName(i));
        KSVConfiguration& configuration = *list[i];
        if (!readConfVerTpl(an, 2, m_fileVersion,
                            Section(&configuration.FileRating, CFileRatingSettings::s_fileRatingSettings)) ||
            !readConfVerTpl(an, 2, m_fileVersion, Section(&configuration.Rlk, CRlkSettings::s_rlkSettings),
                            Section(&configuration.Brontel, CBrontelSettings::s_brontel))) {
            return false;
        }
    }
    VEXConfig::DomNode selvaris = node.getNode(s_selvarisPath);
    const bool client = readConfVerTpl(selvaris, 2, m_fileVersion,
                                       Section(&m_config.m_clientSettings, config::CClientSettings::s_clientSettings));
    VEXConfig::DomNode options = node.getNode(s_optionsPath);
    const bool device = readConfVerTpl(options, 3, m_fileVersion,
                                       Section(&m_config.m_options.ExternDevice, CExtDeviceSettings::sExtDevice));
    // Both sections are tried before the results are combined, so one run logs the errors of both.
    return client && device;
}

// Runs inside Config::write() after the members were written, with the document locked.
bool Config::CConfXmlVersionMgr::writeAttribVer2(VEXConfig::DomNode& node) {
    VEXConfig::DomNode configurations = node.getNode(s_configurationsPath);
    // Uses the count taken during the write, not the live list, which another thread may have
    // changed since m_mutex was released.
    for (std::size_t i = 0; i < m_configurations; ++i) {
        VEXConfig::DomNode an = configurations.getSubNode(VEXConfig::arrayElementName(i));
        writeAttribVerTpl(an, 2, CFileRatingSettings::s_fileRatingSettings, CRlkSettings::s_rlkSettings,
                          CBrontelSettings::s_brontel);
    }
    VEXConfig::DomNode options = node.getNode(s_optionsPath);
    writeAttribVerTpl(options, 2, s_EnableProcMon, s_EnableFileSystemMon);
    // Stamped with 3, the minimum version that readConfForVer2() uses for this section.
    writeAttribVerTpl(options, 3, CExtDeviceSettings::sExtDevice);
    return true;
}
