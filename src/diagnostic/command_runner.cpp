// Command runner of the repairs. The command is not a child of the calling process: a helper
// process without exit signal starts it, waits for it by pid and hands the wait status back
// through a pipe. A SIGCHLD handler that reaps every child with waitpid(-1, ...) sees neither
// (waits without __WALL pass over children whose exit signal is not SIGCHLD, and the helper
// never execs, which would make it an ordinary child again).
#include "diagnostic/command_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace diag {

namespace {

// The kernel's signal set (the first 64 signals) and its sigaction record.
using KernelSigset = uint64_t;
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    KernelSigset mask;
};

// Runs in the helper, a copy of a possibly multi-threaded process: only raw system calls (no
// library wrapper that a sanitizer could intercept and lock in), no allocation.
[[noreturn]] void runHelper(const char* program, char* const* args, int statusFd, int nullFd) {
    // SIGCHLD stays blocked here, so the program's own handler (copied into this process) cannot
    // reap the command first; the command gets the caller's mask back before exec.
    const KernelSigset childSignal = KernelSigset{1} << (SIGCHLD - 1);
    KernelSigset original = 0;
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &childSignal, &original, sizeof(KernelSigset));
    // An ignored SIGCHLD would have the kernel reap the command before the wait below.
    const KernelSigaction byDefault = {SIG_DFL, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, SIGCHLD, &byDefault, nullptr, sizeof(KernelSigset));
    const long pid = syscall(SYS_clone, static_cast<long>(SIGCHLD), nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) {
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, &original, nullptr, sizeof(KernelSigset));
        if (nullFd >= 0) {
            for (int target = 1; target <= 2; ++target) {
                // dup3 refuses equal descriptors; one already in place only loses close-on-exec.
                if (nullFd == target) {
                    syscall(SYS_fcntl, target, F_SETFD, 0);
                } else {
                    syscall(SYS_dup3, nullFd, target, 0);
                }
            }
        }
        if (program != nullptr) {
            syscall(SYS_execve, program, args, environ);
        }
        syscall(SYS_exit_group, 127);
    }
    int status = -1;
    if (pid > 0) {
        while (syscall(SYS_wait4, pid, &status, 0, nullptr) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    }
    syscall(SYS_write, statusFd, &status, sizeof(status));
    syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

}  // namespace

std::string findExecutable(const std::string& name) {
    if (name.empty()) {
        return std::string();
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

int runCommand(const std::vector<std::string>& argv, bool quiet) {
    if (argv.empty()) {
        return -1;
    }
    // Everything the helper and the command need is built before they exist.
    const std::string program = findExecutable(argv[0]);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const int nullFd = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (quiet && nullFd < 0) {
        return -1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (nullFd >= 0) {
            close(nullFd);
        }
        return -1;
    }
    // A plain fork whose exit signal (the low byte of the flags) is none.
    const long helper = syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, nullptr);
    if (helper == 0) {
        runHelper(program.empty() ? nullptr : program.c_str(), args.data(), pipeFds[1], nullFd);
    }
    close(pipeFds[1]);
    if (nullFd >= 0) {
        close(nullFd);
    }
    int status = -1;
    if (helper > 0) {
        size_t got = 0;
        char* bytes = reinterpret_cast<char*>(&status);
        while (got < sizeof(status)) {
            const ssize_t n = read(pipeFds[0], bytes + got, sizeof(status) - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                status = -1;
                break;
            }
            got += static_cast<size_t>(n);
        }
        while (waitpid(static_cast<pid_t>(helper), nullptr, __WALL) < 0 && errno == EINTR) {
        }
    }
    close(pipeFds[0]);
    return status;
}

}  // namespace diag
