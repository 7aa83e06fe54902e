// Host byte order, computed at start-up from memory rather than assumed.
#pragma once

#include <cstdint>
#include <cstring>

namespace datarw {
namespace detail {
inline bool hostIsBigEndian() {
    const unsigned char bytes[2] = {0x00, 0xFF};
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value <= 0xFF;  // most significant byte came first
}
}  // namespace detail
static const bool kIsBigEndian = detail::hostIsBigEndian();
}  // namespace datarw
