// The global options record.
#include "config/options.h"

#include "config/text_utils.h"

namespace {
// Saves and loads the global options: plain values become attributes of the node, while the proxy,
// device and ZKM settings get sub-nodes written by their own classes. Loading accepts missing
// attributes at this level, but a proxy section that fails ends it with false. The update hosts
// travel as one text, joined by SerializeUpdatesHosts() and split again in read().
const char* const s_LanguageID = "LanguageID";
const char* const s_LanguageName = "LanguageName";
const char* const s_Partner = "Partner";
const char* const s_ThemeName = "ThemeName";
const char* const s_UpdateURL = "UpdateURL";
const char* const s_UpdateCheckPeriod = "UpdateCheckPeriod";
const char* const s_UpdateURLS = "UpdateURLS";
const char* const s_Proxy = "Proxy";
const char* const s_ZKM = "ZKM";
const char* const s_EnableProcMon = "EnableProcMon";
const char* const s_EnableFileSystemMon = "EnableFileSystemMon";

}  // namespace

std::string SerializeUpdatesHosts(const std::list<std::string>& hosts) {
    std::string text;
    for (const std::string& host : hosts) {
        // A separator goes in only once there is text, so "a" and "b" give "a b" with no leading
        // space. A host must not contain a space itself, or read() would split it in two.
        if (text.empty()) {
            text = host;
        } else {
            text += ' ';
            text += host;
        }
    }
    return text;
}

bool Options::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_LanguageID, LanguageID);
    node.setAttribute(s_LanguageName, LanguageName);
    node.setAttribute(s_Partner, Partner);
    node.setAttribute(s_ThemeName, ThemeName);
    node.setAttribute(s_UpdateCheckPeriod, UpdateCheckPeriod);
    node.setAttribute(s_UpdateURL, UpdateURL);
    node.setAttribute(s_UpdateURLS, SerializeUpdatesHosts(UpdatesHosts));
    VEXConfig::DomNode proxy = node.getSubNode(s_Proxy);
    Proxy.write(proxy);
    VEXConfig::DomNode device = node.getSubNode(CExtDeviceSettings::sExtDevice);
    ExternDevice.write(device);
    VEXConfig::DomNode zkm = node.getSubNode(s_ZKM);
    ZKM.write(zkm);
    node.setAttributeBoolStr(s_EnableProcMon, EnableProcMon);
    node.setAttributeBoolStr(s_EnableFileSystemMon, EnableFileSystemMon);
    return true;
}

bool Options::read(VEXConfig::DomNode& node) {
    node.getOptionalAttribute(s_LanguageID, LanguageID);
    node.getOptionalAttribute(s_LanguageName, LanguageName);
    node.getOptionalAttribute(s_Partner, Partner);
    node.getOptionalAttribute(s_ThemeName, ThemeName);
    node.getOptionalAttribute(s_UpdateCheckPeriod, UpdateCheckPeriod);
    node.getOptionalAttribute(s_UpdateURL, UpdateURL);
    std::string hosts;
    node.getOptionalAttribute(s_UpdateURLS, hosts);
    const std::vector<std::string> pieces = VEXConfig::splitDroppingEmpty(hosts, ' ');
    // Replaces the old list, so a repeated read does not pile up hosts.
    UpdatesHosts.assign(pieces.begin(), pieces.end());
    VEXConfig::DomNode proxy = node.getSubNode(s_Proxy);
    // Returning here leaves ZKM and both monitor flags as they were, although the values above may
    // already be replaced.
    if (!Proxy.read(proxy)) {
        return false;
    }
    VEXConfig::DomNode zkm = node.getSubNode(s_ZKM);
    // The result is not checked, so unlike the proxy a failing ZKM section does not fail the load.
    ZKM.read(zkm);
    node.getOptionalAttributeBoolStr(s_EnableProcMon, EnableProcMon);
    node.getOptionalAttributeBoolStr(s_EnableFileSystemMon, EnableFileSystemMon);
    return true;
}
