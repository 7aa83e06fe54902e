// The remote-management server record.
#include "config/zkm_settings.h"

namespace {
// Stores the server record as attributes of one node and reads it back. Both directions share
// these names, so changing one leaves a node written earlier without the expected attribute: read
// then fails for the first four and keeps the present value for the last two.
const char* const s_RemoteMode = "RemoteMode";
const char* const s_AllowLocalAdmin = "AllowLocalAdmin";
const char* const s_AllowComputerAdmin = "AllowComputerAdmin";
const char* const s_PasswordHash = "PasswordHash";
const char* const s_ZkmServerAddr = "ZkmServerAddr";
const char* const s_ZkmServerPort = "ZkmServerPort";
}  // namespace

bool ZkmSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_RemoteMode, RemoteMode);
    node.setAttribute(s_AllowLocalAdmin, AllowLocalAdmin);
    node.setAttribute(s_AllowComputerAdmin, AllowComputerAdmin);
    node.setAttributeBytes(s_PasswordHash, PasswordHash, PASSWORD_HASH_SIZE);
    node.setAttribute(s_ZkmServerAddr, ZkmServerAddr);
    node.setAttribute(s_ZkmServerPort, ZkmServerPort);
    return true;
}

bool ZkmSettings::read(VEXConfig::DomNode& node) {
    std::size_t count = 0;
    // The chain stops at the first failure without undoing earlier reads: if AllowLocalAdmin is
    // missing, RemoteMode may already hold the new value.
    if (!node.getAttribute(s_RemoteMode, RemoteMode) || !node.getAttribute(s_AllowLocalAdmin, AllowLocalAdmin) ||
        !node.getAttribute(s_AllowComputerAdmin, AllowComputerAdmin) ||
        !node.getAttributeBytes(s_PasswordHash, PasswordHash, count, PASSWORD_HASH_SIZE)) {
        return false;
    }
    node.getAttribute(s_ZkmServerAddr, ZkmServerAddr);
    node.getAttribute(s_ZkmServerPort, ZkmServerPort);
    return true;
}
