// The state data record. The time is written signed and read back unsigned into the same 64
// bits, so every value survives a write and a read.
#include "config/state_data.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "common/string_format.h"

namespace {
const char* const s_LastMessageID = "LastMessageID";
const char* const s_LastMalwareDetectedTime = "LastMalwareDetectedTime";
}  // namespace

bool StateData::write(VEXConfig::DomNode& node) const {
    node.setAttribute(s_LastMessageID, LastMessageID);
    node.setAttribute(s_LastMalwareDetectedTime, string_format("%ld", static_cast<long>(LastMalwareDetectedTime)));
    return true;
}

bool StateData::read(VEXConfig::DomNode& node) {
    node.getOptionalAttribute(s_LastMessageID, LastMessageID);
    std::string text;
    if (node.getAttribute(s_LastMalwareDetectedTime, text)) {
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(begin, &end, 10);
        if (end != begin && errno != ERANGE) {
            LastMalwareDetectedTime = static_cast<std::int64_t>(value);
        }
    }
    return true;
}

bool StateData::markMalwareDetectedNow() {
    LastMalwareDetectedTime = static_cast<std::int64_t>(std::time(nullptr));
    return true;
}

bool StateData::getLastMalwareDetectedtimeAgo(int& seconds) const {
    seconds = static_cast<int>(static_cast<std::int64_t>(std::time(nullptr)) - LastMalwareDetectedTime);
    return true;
}
