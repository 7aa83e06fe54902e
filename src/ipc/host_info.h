// Host-information functions of the socket layer.
#pragma once

#include <string>
#include <vector>

// Socket-library set-up and tear-down; nothing to do on Linux.
void startup();
void cleanup();

// The hardware address of the first interface that has one, as "xx:xx:xx:xx:xx:xx"; a random
// text of that form when none can be read.
std::string getMAC();
std::string getHostname();
// The IPv4 address of every configured interface, in the kernel's order.
std::vector<std::string> getLocalIPs();
