// Runs a repair command as an argument vector, without a shell, and waits for that very child.
#pragma once

#include <string>
#include <vector>

namespace diag {

// Runs argv[0] (found through PATH when it holds no '/') with the arguments in `argv` and returns
// the child's raw wait status as system() would (exit code 1 gives 256, a command that cannot be
// executed gives 127 << 8), or -1 when no child could be started. The child is created without
// an exit signal, so a SIGCHLD handler that reaps with waitpid(-1, ...) can neither see nor steal
// it.
// With `quiet`, the command's standard output and error go to /dev/null.
int runCommand(const std::vector<std::string>& argv, bool quiet = false);

// The path that PATH lookup gives for `name` (an executable regular file), or `name` itself when
// it holds a '/'; empty when none is found.
std::string findExecutable(const std::string& name);

}  // namespace diag
