// Serving one client connection of the scan line protocol.
#pragma once

#include "tcpd/vex_engine.h"

// Reads and answers commands on the connected socket until the connection ends: the peer
// closes, "quit", a failed scanner start, a folder scan's end or a reply that cannot be sent
// (the socket's send time-out bounds how long a client that does not read can hold a send).
// Does not close fd.
void serveConnection(int fd, VexEngine& engine);
