// signalChild: the one way test helpers and tools signal a process they started.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

// Sends `signal` to `pid` only while it is a child of this process that has not been reaped:
// kill() with 0 or -1 signals a whole group or every process we may signal, and a reaped pid may
// already be another process's. A child that has ended but is not reaped holds its pid, so it is
// still signalled (harmlessly). False when refused or when kill() fails.
inline bool signalChild(pid_t pid, int signal) {
    if (pid <= 0) {
        return false;
    }
    siginfo_t state{};
    // WNOWAIT leaves an ended child for the caller's own waitpid(); ECHILD means not ours (any more).
    if (::waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return ::kill(pid, signal) == 0;
}
