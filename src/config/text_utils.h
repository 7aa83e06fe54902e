// Small text helpers shared by the value readers of the configuration library.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace VEXConfig {

// The pieces of `text` between the separators; runs of separators give no empty pieces.
inline std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t next = text.find(separator, pos);
        const std::size_t end = next == std::string::npos ? text.size() : next;
        if (end > pos) {
            pieces.push_back(text.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return pieces;
}

// strtoull semantics: leading blanks and a sign accepted, the number ends at the first character
// that is not a digit of the base. False (and `out` unchanged) when no digit was taken or on
// overflow.
inline bool parseUnsigned(const std::string& text, int base, unsigned long long& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, base);
    if (end == begin || errno == ERANGE) {
        return false;
    }
    out = value;
    return true;
}

// `text` without leading and trailing space characters.
inline std::string stripSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace VEXConfig
