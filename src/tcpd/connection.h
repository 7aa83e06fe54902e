// Serving one client connection of the scan line protocol.
#pragma once

#include "tcpd/vex_engine.h"

// Reads and answers commands on the connected socket until the connection ends: the peer
// closes, "quit", a failed scanner start or a folder scan's final line. Does not close fd.
void serveConnection(int fd, VexEngine& engine);
