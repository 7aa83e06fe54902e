// The one path by which the IPC library writes its debug lines to the system log.
#pragma once

#include <string>

namespace ipclog {

// Writes the text to syslog at debug priority (default facility), as data, never as a format.
void debug(const std::string& text);

// A capture point for tests: while set, lines go to the hook instead of syslog.
using Hook = void (*)(const std::string& text);
void setHook(Hook hook);

}  // namespace ipclog
