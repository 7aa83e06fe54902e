// Options ("TARVEL\Selvaris\Options"): the global options with the proxy, device and
// remote-management sections.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "config/cfg_node.h"
#include "config/ext_device_settings.h"
#include "config/proxy_settings.h"
#include "config/zkm_settings.h"

class Options : public CfgNode {
public:
    bool write(VEXConfig::DomNode& node) const override;
    // Fails only through the proxy section. "ExternDevice" is read by the section versions.
    bool read(VEXConfig::DomNode& node) override;

    std::uint32_t LanguageID = 0;
    std::string LanguageName;  // the English display name of the user-interface language
    std::string Partner;
    std::string ThemeName;
    std::string UpdateURL;
    std::uint32_t UpdateCheckPeriod = 21600;
    std::list<std::string> UpdatesHosts;  // stored as one space-separated "UpdateURLS" text
    ProxySettings Proxy;
    CExtDeviceSettings ExternDevice;
    ZkmSettings ZKM;
    bool EnableProcMon = false;
    bool EnableFileSystemMon = true;
};

// The hosts joined by single spaces, empty hosts adding nothing.
std::string SerializeUpdatesHosts(const std::list<std::string>& hosts);
