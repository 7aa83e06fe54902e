// printf-style composition of the library's log lines and their delivery to the host's logger.
#include "scantap/rt_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace realtime {

std::string MSGFMT(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Most lines fit a small buffer and need a single pass; a longer one is formatted again.
    char small[512];
    const int length = std::vsnprintf(small, sizeof(small), format, args);
    std::string text;
    try {
        if (length > 0 && static_cast<size_t>(length) < sizeof(small)) {
            text.assign(small, static_cast<size_t>(length));
        } else if (length > 0) {
            text.resize(static_cast<size_t>(length));
            // C++17 strings keep room for the terminator, which vsnprintf writes at text[length].
            std::vsnprintf(text.data(), text.size() + 1, format, again);
        }
    } catch (...) {
        text.clear();  // no memory for the line: it is lost
    }
    va_end(again);
    va_end(args);
    return text;
}

std::string errnoText(int err) noexcept {
    char buffer[256];
    // GNU strerror_r returns either a static text or the buffer it filled.
    const char* text = strerror_r(err, buffer, sizeof(buffer));
    try {
        return text;
    } catch (...) {
        return std::string();
    }
}

const char* currentExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();  // the exception lives on while the caller's handler runs
    } catch (...) {
        return "unknown exception";
    }
}

bool logWanted() noexcept {
    try {
        return logger::Logger::instance().hasSinks();
    } catch (...) {
        return true;  // cannot tell: compose, and let logLine decide
    }
}

void logLine(int level, const std::string& text) noexcept {
    try {
        logger::Logger::instance().log(level, text);
    } catch (...) {
        // A sink of the host's failed: the line is lost, the caller goes on.
    }
}

void logLine(int level, const char* text) noexcept {
    try {
        logger::Logger::instance().log(level, text);
    } catch (...) {
    }
}

}  // namespace realtime
