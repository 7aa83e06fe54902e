// The client settings record.
#include "config/client_settings.h"

namespace config {

// Stores a single API key as an attribute of its element; a missing key does not make the read
// fail.
const char* const CClientSettings::s_clientSettings = "ClientSettings";
const char* const CClientSettings::s_brontelApiKey = "BrontelApiKey";

bool CClientSettings::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_brontelApiKey, BrontelApiKey);
    // The stamp is set here because writeAttribVer2() does not cover this section.
    node.setVersion(2);
    return true;
}

bool CClientSettings::read(VEXConfig::DomNode& node) {
    node.getOptionalAttribute(s_brontelApiKey, BrontelApiKey);
    return true;
}

}  // namespace config
