// realtime::fd2filename: the path of an open descriptor, as /proc/self/fd shows it.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "scantap/rt_log.h"

namespace realtime {

constexpr std::size_t PATH_BUFFER_SIZE = 4096;
using PathBuffer = std::array<char, PATH_BUFFER_SIZE>;

// Writes the NUL-terminated path of fd into buffer, at most N - 1 bytes. When the link cannot
// be read the buffer holds an empty text and an ERROR line is logged.
template <std::size_t N>
void fd2filename(int fd, std::array<char, N>& buffer) noexcept {
    static_assert(N > 1, "room for a path and its terminator");
    char link[256];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, buffer.data(), N - 1);
    if (length > 0) {
        buffer[static_cast<std::size_t>(length)] = '\0';
        return;
    }
    const int err = errno;
    buffer[0] = '\0';
    logError(MSGFMT("[RT][fd2filename] readlink failed! err: %d, strerr: %s", err, errnoText(err).c_str()));
}

}  // namespace realtime
