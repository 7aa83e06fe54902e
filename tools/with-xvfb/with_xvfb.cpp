// with-xvfb: runs one command on an Xvfb display of its own, for the tools and tests that need a
// real X server (the shared XvfbDisplay: -displayfd, a bounded wait, Xvfb's output on stderr).
//
//   with-xvfb [XVFB_OPTION...] -- COMMAND [ARG...]
//
// The exit status is the command's (128 + N when signal N ended it); 125 when no display came up,
// 127 when the command could not be started.
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/xvfb_display.h"

int main(int argc, char** argv) {
    std::vector<std::string> options;
    int command = 1;
    for (; command < argc && strcmp(argv[command], "--") != 0; ++command) {
        options.push_back(argv[command]);
    }
    ++command;
    if (command >= argc) {
        fprintf(stderr, "usage: with-xvfb [XVFB_OPTION...] -- COMMAND [ARG...]\n");
        return 2;
    }
    XvfbDisplay display(options);
    if (!display.ready()) {
        fprintf(stderr, "with-xvfb: no X display\n");
        return 125;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[command], argv + command);
        fprintf(stderr, "with-xvfb: cannot run %s: %s\n", argv[command], strerror(errno));
        _exit(127);
    }
    if (child < 0) {
        perror("with-xvfb: fork");
        return 125;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
