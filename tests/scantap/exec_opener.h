// Runs the test opener program from a given executable under a given argv[0] and waits for its
// exit code (0, or the errno of its open), with a deadline.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/child_signal.h"
#include "support/eventually.h"

// The opener's exit code, or -1 when it did not end within the timeout.
inline int runOpener(const std::string& executable, const std::string& argv0, const std::string& target,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
    const pid_t pid = fork();
    if (pid == 0) {
        close_range(3, ~0U, 0);
        alarm(20);
        char* const argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>(target.c_str()), nullptr};
        execv(executable.c_str(), argv);
        _exit(127);
    }
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout, std::chrono::milliseconds(2))) {
        signalChild(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
