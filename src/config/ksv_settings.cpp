// The interface and logging settings record.
#include "config/ksv_settings.h"

#include <cstring>

namespace {
// Saves and loads the interface, password and logging options as attributes of one node, and
// changes the password hash held in memory. write() stores the members in one pass; read() uses
// the same names, but most are required and end it when missing, while the three host and path
// texts may be absent. clearPassword() and copyPassword() change the object alone, so a write()
// has to follow before the node shows the change.
const char* const s_PasswordHash = "PasswordHash";
const char* const s_SuppressFw = "SuppressFw";
const char* const s_SuppressDp = "SuppressDp";
const char* const s_SuppressAV = "SuppressAV";
const char* const s_AutoUpdate = "AutoUpdate";
const char* const s_NoxEnabled = "NoxEnabled";
const char* const s_DoWebLookup = "DoWebLookup";
const char* const s_AutoDetectZone = "AutoDetectZone";
const char* const s_PasswordEnabled = "PasswordEnabled";
const char* const s_Remember = "Remember";
const char* const s_ShowMinimize = "ShowMinimize";
const char* const s_ShowBalloon = "ShowBalloon";
const char* const s_ShowIncompatibleStackBalloon = "ShowIncompatibleStackBalloon";
const char* const s_AnimateTray = "AnimateTray";
// The spelling is part of the stored format: the attribute is required on read, so respelling it
// would make existing records fail to load.
const char* const s_AVLoging = "AVLoging";
const char* const s_EnableSyslog = "EnableSyslog";
const char* const s_SyslogHost = "SyslogHost";
const char* const s_SyslogPort = "SyslogPort";
const char* const s_EnableCEFLog = "EnableCEFLog";
const char* const s_CEFLogPath = "CEFLogPath";
const char* const s_MaxLogSize = "MaxLogSize";
const char* const s_MessageFlags = "MessageFlags";
const char* const s_BackUpLogFolderPath = "BackUpLogFolderPath";
}  // namespace

bool KSVSettings::write(VEXConfig::DomNode& node) const {
    // Passed as bytes with an explicit length, since a digest may hold zero bytes that would end a
    // C string.
    node.setAttributeBytes(s_PasswordHash, PasswordHash, PASSWORD_HASH_SIZE);
    node.setAttribute(s_SuppressFw, SuppressFw);
    node.setAttribute(s_SuppressDp, SuppressDp);
    node.setAttribute(s_SuppressAV, SuppressAV);
    node.setAttribute(s_AutoUpdate, AutoUpdate);
    node.setAttribute(s_NoxEnabled, NoxEnabled);
    node.setAttribute(s_DoWebLookup, DoWebLookup);
    node.setAttribute(s_AutoDetectZone, AutoDetectZone);
    node.setAttribute(s_PasswordEnabled, PasswordEnabled);
    node.setAttribute(s_Remember, Remember);
    node.setAttribute(s_ShowMinimize, ShowMinimize);
    node.setAttribute(s_ShowBalloon, ShowBalloon);
    node.setAttribute(s_ShowIncompatibleStackBalloon, ShowIncompatibleStackBalloon);
    node.setAttribute(s_AnimateTray, AnimateTray);
    node.setAttribute(s_AVLoging, AVLoging);
    node.setAttribute(s_EnableSyslog, EnableSyslog);
    node.setAttribute(s_SyslogHost, SyslogHost);
    node.setAttribute(s_SyslogPort, SyslogPort);
    node.setAttribute(s_EnableCEFLog, EnableCEFLog);
    node.setAttribute(s_CEFLogPath, CEFLogPath);
    node.setAttribute(s_MaxLogSize, MaxLogSize);
    node.setAttribute(s_MessageFlags, MessageFlags);
    node.setAttribute(s_BackUpLogFolderPath, BackUpLogFolderPath);
    return true;
}

bool KSVSettings::read(VEXConfig::DomNode& node) {
    std::size_t count = 0;
    // Members are assigned as the chain advances, so a failure midway leaves loaded and previous
    // values mixed. A new attribute added in this required form makes records saved without it
    // fail.
    if (!node.getAttributeBytes(s_PasswordHash, PasswordHash, count, PASSWORD_HASH_SIZE) ||
        !node.getAttribute(s_SuppressFw, SuppressFw) || !node.getAttribute(s_SuppressDp, SuppressDp) ||
        !node.getAttribute(s_SuppressAV, SuppressAV)) {
        return false;
    }
    // The attribute must be present, yet its value is dropped: a stored true becomes false here,
    // and the next write() stores false.
    SuppressAV = false;
    if (!node.getAttribute(s_AutoUpdate, AutoUpdate) || !node.getAttribute(s_NoxEnabled, NoxEnabled) ||
        !node.getAttribute(s_DoWebLookup, DoWebLookup) || !node.getAttribute(s_AutoDetectZone, AutoDetectZone) ||
        !node.getAttribute(s_PasswordEnabled, PasswordEnabled) || !node.getAttribute(s_Remember, Remember) ||
        !node.getAttribute(s_ShowMinimize, ShowMinimize) || !node.getAttribute(s_ShowBalloon, ShowBalloon) ||
        !node.getAttribute(s_ShowIncompatibleStackBalloon, ShowIncompatibleStackBalloon) ||
        !node.getAttribute(s_AnimateTray, AnimateTray) || !node.getAttribute(s_AVLoging, AVLoging) ||
        !node.getAttribute(s_EnableSyslog, EnableSyslog)) {
        return false;
    }
    // The result is ignored, so a record with EnableSyslog true and no host still loads, and users
    // of the host have to cope with that.
    node.getAttribute(s_SyslogHost, SyslogHost);
    if (!node.getAttribute(s_SyslogPort, SyslogPort) || !node.getAttribute(s_EnableCEFLog, EnableCEFLog)) {
        return false;
    }
    node.getAttribute(s_CEFLogPath, CEFLogPath);
    if (!node.getAttribute(s_MaxLogSize, MaxLogSize) || !node.getAttribute(s_MessageFlags, MessageFlags)) {
        return false;
    }
    node.getAttribute(s_BackUpLogFolderPath, BackUpLogFolderPath);
    return true;
}

void KSVSettings::clearPassword() {
    PasswordEnabled = false;
    // The sizeof gives all 20 bytes because PasswordHash is an array member; for a pointer it
    // would give the pointer's size.
    std::memset(PasswordHash, 0, sizeof(PasswordHash));
}

// Copies without decoding: a 20-byte binary digest fits exactly, while a 40-character hex text
// would be stored as its first 20 characters. PasswordEnabled is not touched, so the caller sets
// it.
void KSVSettings::copyPassword(const std::string& hash) {
    if (hash.size() >= PASSWORD_HASH_SIZE) {
        std::memcpy(PasswordHash, hash.data(), PASSWORD_HASH_SIZE);
    }
}
