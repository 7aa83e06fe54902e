// The daemon's process frame: start-up, the wait for SIGTERM and the ordered shutdown.
#pragma once

#include "tcpd/vex_engine.h"

constexpr const char* kPidFilePath = "/var/run/tvltcpd.pid";
// Environment setting that widens the listening address (default 127.0.0.1), e.g. to 0.0.0.0.
constexpr const char* kListenAddressVariable = "TVLTCPD_LISTEN_ADDRESS";

extern VexEngine vexEngine;

// Runs the daemon; ends the process through exit with 0 after SIGTERM, 1 on a start-up failure.
[[noreturn]] void runDaemon();
