// The library's log helpers: printf-style composition and delivery to the host's logger.
#pragma once

#include <string>

#include "common/logger.h"

namespace realtime {

// Formats printf-style into a std::string; an encoding error gives an empty text.
std::string MSGFMT(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's text for an error number; safe to call from several threads at once.
std::string errnoText(int err);

inline void logDebug(const std::string& text) {
    logger::Logger::instance().log(logger::LEVEL_DEBUG, text);
}
inline void logWarning(const std::string& text) {
    logger::Logger::instance().log(logger::LEVEL_WARNING, text);
}
inline void logError(const std::string& text) {
    logger::Logger::instance().log(logger::LEVEL_ERROR, text);
}

}  // namespace realtime
