// Log level tags with their ANSI colour numbers, for sinks that print to a terminal.
#pragma once

#include <string>
#include <utility>

namespace logger {
using LogTag = std::pair<std::string, const char*>;
static const LogTag DEBUG_STR{"[DEBUG]", "32"};
static const LogTag WARNING_STR{"[WARNING]", "33"};
static const LogTag ERROR_STR{"[ERROR]", "31"};
static const LogTag INFO_STR{"[INFO]", "36"};
static const LogTag TEST_STR{"[TEST]", "34"};
}  // namespace logger
