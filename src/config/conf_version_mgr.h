// Config::CConfXmlVersionMgr: the sections that appeared in later format versions. A file of an
// older version still loads (its missing sections are created and keep their defaults); a file
// of a version that has them must hold them complete. Writing stamps them with "version".
#pragma once

#include <functional>
#include <vector>

#include "config/config.h"

class Config::CConfXmlVersionMgr {
public:
    using Step = std::function<bool(VEXConfig::DomNode&)>;

    // `config` is the facade whose records are read; `configurations` the number of An
    // elements that the write just before the stamps wrote.
    CConfXmlVersionMgr(Config& config, unsigned char version, std::size_t configurations = 0);

    bool readVersionMgr(VEXConfig::DomNode& node);
    bool writeVersionMgr(VEXConfig::DomNode& node);

    // Format versions 2 and 3: the cloud sections of each An, ClientSettings, ExternDevice.
    bool readConfForVer2(VEXConfig::DomNode& node);
    bool writeAttribVer2(VEXConfig::DomNode& node);

    // The version rule for (record, element name) pairs below `node`: a missing element or a
    // failed read fails when the file is at least `minVersion`, and is created and ignored
    // otherwise.
    template <typename... Pairs>
    static bool readConfVerTpl(VEXConfig::DomNode& node, unsigned char minVersion, unsigned char fileVersion,
                               Pairs&&... pairs);
    template <typename... Names>
    static void writeAttribVerTpl(VEXConfig::DomNode& node, unsigned char version, const Names&... names);

private:
    static bool readSection(VEXConfig::DomNode& node, unsigned char minVersion, unsigned char fileVersion,
                            CfgNode& record, const char* name);

    Config& m_config;
    unsigned char m_fileVersion;
    std::size_t m_configurations;
    std::vector<Step> m_readers;
    std::vector<Step> m_writers;
};

template <typename... Pairs>
bool Config::CConfXmlVersionMgr::readConfVerTpl(VEXConfig::DomNode& node, unsigned char minVersion,
                                                unsigned char fileVersion, Pairs&&... pairs) {
    // Each pair is a std::pair<CfgNode*, const char*>, taken in order; the first failure ends.
    return (readSection(node, minVersion, fileVersion, *pairs.first, pairs.second) && ...);
}

template <typename... Names>
void Config::CConfXmlVersionMgr::writeAttribVerTpl(VEXConfig::DomNode& node, unsigned char version,
                                                   const Names&... names) {
    (node.getSubNode(names).setVersion(version), ...);
}
