// printf-style composition of the library's log lines.
#include "scantap/rt_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace realtime {

std::string MSGFMT(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Most lines fit a small buffer and need a single pass; a longer one is formatted again.
    char small[512];
    const int length = std::vsnprintf(small, sizeof(small), format, args);
    std::string text;
    if (length > 0 && static_cast<size_t>(length) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // C++17 strings keep room for the terminator, which vsnprintf writes at text[length].
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    va_end(args);
    return text;
}

std::string errnoText(int err) {
    char buffer[256];
    // GNU strerror_r returns either a static text or the buffer it filled.
    return strerror_r(err, buffer, sizeof(buffer));
}

}  // namespace realtime
