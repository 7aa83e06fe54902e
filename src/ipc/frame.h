// The IPC frame on the agent socket: a 32-bit little-endian length, then that many payload bytes.
#pragma once

#include <cstdint>

namespace communicator {

// The longest payload a reader accepts; a longer announced frame closes the connection.
constexpr std::int32_t kMaxFrameLength = 16 * 1024 * 1024;
constexpr unsigned int kFrameHeaderSize = 4;

inline void encodeLength(std::uint32_t length, char* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
}

inline std::uint32_t decodeLength(const char* in) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return length;
}

}  // namespace communicator
