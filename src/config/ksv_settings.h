// KSVSettings ("Settings" below a named configuration): user-interface, settings-password and
// event-logging options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/cfg_node.h"

class KSVSettings : public CfgNode {
public:
    static constexpr std::size_t PASSWORD_HASH_SIZE = 20;

    bool write(VEXConfig::DomNode& node) const override;
    // SuppressAV is always false after a read; the three path and host texts are optional and
    // silent.
    bool read(VEXConfig::DomNode& node) override;

    void clearPassword();
    // Takes the first 20 bytes of `hash`; a shorter text changes nothing.
    void copyPassword(const std::string& hash);

    unsigned char PasswordHash[PASSWORD_HASH_SIZE] = {};  // digest of the settings password
    bool PasswordEnabled = false;
    bool SuppressFw = false;
    bool SuppressDp = false;
    bool SuppressAV = false;
    bool AutoUpdate = true;
    bool NoxEnabled = false;
    bool DoWebLookup = true;
    bool AutoDetectZone = true;
    bool ShowBalloon = false;
    bool ShowIncompatibleStackBalloon = true;
    bool AnimateTray = true;
    bool Remember = true;
    bool AVLoging = true;
    bool EnableSyslog = false;
    std::string SyslogHost;
    std::uint32_t SyslogPort = 514;
    bool EnableCEFLog = false;
    std::string CEFLogPath;
    std::uint32_t MaxLogSize = 20;
    std::uint32_t MessageFlags = 73;
    bool ShowMinimize = true;
    std::string BackUpLogFolderPath;
};
