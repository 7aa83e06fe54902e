// Id texts for threads and connections.
#include "thread_ids.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "string_format.h"

namespace {
// Builds ids from the current second plus random digits, and joins or splits them at a double
// underscore. Splitting goes by the last separator, so a nested id gives up one level at a time.
const std::string kSeparator = "__";
}

void seedCRandomOnce() {
    static std::once_flag s_seeded;
    std::call_once(s_seeded, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
}

std::string generateNumericString(const std::uint16_t& count) {
    seedCRandomOnce();
    std::string digits;
    digits.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        digits.push_back(static_cast<char>('0' + std::rand() % 10));
    }
    return digits;
}

std::string generateId(const std::string& prefix) {
    std::string id = prefix.empty() ? std::string() : prefix + kSeparator;
    id += string_format("%ld", static_cast<long>(std::time(nullptr)));
    // A single underscore keeps time and digits in one piece: getParentId on
    // "p__1700000000_0123456789" returns "p".
    id += "_";
    id += generateNumericString(10);
    return id;
}

std::string createId(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + kSeparator + child;
}

std::string getParentId(const std::string& id) {
    const auto pos = id.rfind(kSeparator);
    if (pos == std::string::npos || pos == 0) {
        return std::string();
    }
    return id.substr(0, pos);
}

// "a__b__c" gives "c" here and "a__b" from getParentId; an id without a separator gives an empty
// text, not itself.
std::string getChildId(const std::string& id) {
    const auto pos = id.rfind(kSeparator);
    if (pos == std::string::npos || pos == 0) {
        return std::string();
    }
    return id.substr(pos + kSeparator.size());
}
