// The library's log helpers: printf-style composition and delivery to the host's logger. None of
// them throws: a line that cannot be composed (no memory) or delivered (a host's sink that fails)
// is lost, so the answer, close or stop that follows a log statement always happens.
#pragma once

#include <string>

#include "common/logger.h"

namespace realtime {

// Formats printf-style into a std::string; an encoding error or a failed allocation gives an
// empty text.
std::string MSGFMT(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The system's text for an error number (empty when there is no memory for it); safe to call
// from several threads at once.
std::string errnoText(int err) noexcept;

// What the exception being handled says. Call it only inside a catch block.
const char* currentExceptionText() noexcept;

// Hands one line to the host's logger. The text is taken as it is, never as a format.
void logLine(int level, const std::string& text) noexcept;
void logLine(int level, const char* text) noexcept;

// Whether the host's logger has a sink; without one a line is not worth composing.
bool logWanted() noexcept;

inline void logDebug(const std::string& text) noexcept {
    logLine(logger::LEVEL_DEBUG, text);
}
inline void logDebug(const char* text) noexcept {
    logLine(logger::LEVEL_DEBUG, text);
}
inline void logWarning(const std::string& text) noexcept {
    logLine(logger::LEVEL_WARNING, text);
}
inline void logWarning(const char* text) noexcept {
    logLine(logger::LEVEL_WARNING, text);
}
inline void logError(const std::string& text) noexcept {
    logLine(logger::LEVEL_ERROR, text);
}
inline void logError(const char* text) noexcept {
    logLine(logger::LEVEL_ERROR, text);
}

}  // namespace realtime

// Composes a DEBUG line with MSGFMT and logs it, only when the host's logger has a sink: the
// per-event lines would otherwise cost each event their formatting for nothing.
#define RT_LOG_DEBUG(...)                                          \
    do {                                                           \
        if (::realtime::logWanted()) {                             \
            ::realtime::logDebug(::realtime::MSGFMT(__VA_ARGS__)); \
        }                                                          \
    } while (0)
