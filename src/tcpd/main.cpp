// Entry point of the TCP scan daemon tvltcpd; it takes no arguments.
#include "tcpd/daemon.h"

int main() {
    runDaemon();
}
