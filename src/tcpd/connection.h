// Serving one command of a client connection of the scan line protocol.
#pragma once

#include <string>

#include "tcpd/vex_engine.h"

// Runs one whole command received on the connected socket and sends its reply. True when the
// connection stays open for the next command; false when it ends: "quit", a failed scanner
// start, a folder scan's end or a reply that cannot be sent (the socket's send time-out bounds
// how long a client that does not read can hold a send). Does not close fd.
bool serveCommand(int fd, const std::string& received, VexEngine& engine);
