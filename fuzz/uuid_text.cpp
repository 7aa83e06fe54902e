// Fuzz target: UUID texts. Whatever parses prints as the upper-case form of the accepted text
// and parses back to the same value; whatever does not parse leaves the empty value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // a NUL ends the C text
    const std::string accepted = UUID::isUUIDString(text.c_str());
    UUID value;
    const bool parsed = value.fromStr(text.c_str());
    if (parsed != !accepted.empty() || (!parsed && !value.isEmpty())) {
        std::abort();
    }
    if (!parsed) {
        return 0;
    }
    std::string upper = accepted;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string printed = value.toString();
    if (printed != upper || UUID(printed) != value || UUID(text) != value) {
        std::abort();
    }
    return 0;
}
