// The state data record. The time is written signed and read back unsigned into the same 64
// bits, so every value survives a write and a read.
#include "config/state_data.h"

#include <ctime>

#include "common/string_format.h"
#include "config/text_utils.h"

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
    unsigned long long value = 0;
    if (node.getAttribute(s_LastMalwareDetectedTime, text) && VEXConfig::parseUnsigned(text, 10, value)) {
        LastMalwareDetectedTime = static_cast<std::int64_t>(value);
    }
    return true;
}

bool StateData::markMalwareDetectedNow() {
    LastMalwareDetectedTime = static_cast<std::int64_t>(std::time(nullptr));
    return true;
}

bool StateData::getLastMalwareDetectedtimeAgo(int& seconds) const {
    // Unsigned, so a stored time far from now wraps instead of overflowing; the low 32 bits are
    // the same either way.
    const std::uint64_t ago =
        static_cast<std::uint64_t>(std::time(nullptr)) - static_cast<std::uint64_t>(LastMalwareDetectedTime);
    seconds = static_cast<int>(static_cast<std::uint32_t>(ago));
    return true;
}
