// Stand-in for the agent daemon in the diagnostics tests: a real binary (so its /proc/<pid>/exe
// is wherever the test put it) that waits for a signal. With --ignore-term it survives SIGTERM.
// It ends by itself after two minutes, so a failed test leaves nothing running for long.
#include <signal.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--ignore-term") == 0) {
        signal(SIGTERM, SIG_IGN);
    }
    alarm(120);
    for (;;) {
        pause();
    }
}
