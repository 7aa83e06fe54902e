// Runs a piece of a test where no thread can be created: in a forked child that drops to the
// unprivileged user nobody with no room for another task, so every pthread_create fails.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in such a child (the caller must be root) and returns the child's exit code:
// what `body` returned, or 10 when the child could not drop its rights. -1, with a test
// failure, when the child could not be forked or reaped or did not exit.
template <typename Body>
int exitCodeWithoutThreads(Body body) {
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    if (child == 0) {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
            _exit(10);
        }
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the child could not be reaped";
        return -1;
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the child did not exit: status " << status;
        return -1;
    }
    return WEXITSTATUS(status);
}
