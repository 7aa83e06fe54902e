// Finding the agent's processes under /proc and signalling them through pidfds.
#include "diagnostic/agent_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/package_info.h"

namespace diag {

namespace {

int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool isDigits(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return true;
}

// The real user id from the process's status file, or -1.
long realUid(const std::string& procDir) {
    std::ifstream status(procDir + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            return (fields >> uid) ? uid : -1;
        }
    }
    return -1;
}

// The kernel's mark on the executable name of a process whose binary was removed or replaced.
const char kDeletedSuffix[] = " (deleted)";

// The canonical path of `path`, or `path` itself when it cannot be resolved (a removed binary).
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Whether the process runs the install's binary: its executable's canonical path is the binary's
// (an agent started through a link to a versioned binary), and it is that very file, or a file
// that stood at that path before an update or a repair replaced it there.
bool runsBinary(const std::string& procDir, const std::string& canonicalBinary, const struct stat& binaryInfo) {
    char target[PATH_MAX];
    const ssize_t length = readlink((procDir + "/exe").c_str(), target, sizeof(target));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) {
        return false;
    }
    std::string exe(target, static_cast<size_t>(length));
    struct stat info;
    if (stat((procDir + "/exe").c_str(), &info) != 0 || info.st_dev != binaryInfo.st_dev) {
        return false;  // the same path in another mount namespace may be another file
    }
    if (exe == canonicalBinary) {
        return info.st_ino == binaryInfo.st_ino;
    }
    const size_t suffix = sizeof(kDeletedSuffix) - 1;
    if (exe.size() > suffix && exe.compare(exe.size() - suffix, suffix, kDeletedSuffix) == 0) {
        exe.resize(exe.size() - suffix);
        // Not linked anywhere any more: the binary this path held when the process started.
        return exe == canonicalBinary && info.st_nlink == 0;
    }
    return false;
}

}  // namespace

std::string agentBinaryPath(const std::string& processName) {
    return PackageInfo::g_installPath + "/" + processName;
}

AgentProcesses::AgentProcesses(const std::string& binary) {
    struct stat binaryInfo;
    if (stat(binary.c_str(), &binaryInfo) != 0) {
        return;
    }
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    const std::string canonicalBinary = canonical(binary);
    const pid_t self = getpid();
    while (const struct dirent* entry = readdir(proc)) {
        if (!isDigits(entry->d_name)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) {
            continue;
        }
        // The descriptor first: what is recognised below is then the process it refers to (or
        // a later holder of the pid, whose descriptor-less signal would be refused anyway).
        const int pidfd = pidfdOpen(pid);
        if (pidfd < 0) {
            continue;
        }
        const std::string procDir = std::string("/proc/") + entry->d_name;
        if (runsBinary(procDir, canonicalBinary, binaryInfo) && realUid(procDir) == 0 &&
            syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0) {
            m_processes.push_back({pid, pidfd});
        } else {
            close(pidfd);
        }
    }
    closedir(proc);
}

AgentProcesses::~AgentProcesses() {
    for (const Process& process : m_processes) {
        close(process.pidfd);
    }
}

std::vector<pid_t> AgentProcesses::pids() const {
    std::vector<pid_t> out;
    for (const Process& process : m_processes) {
        out.push_back(process.pid);
    }
    return out;
}

void AgentProcesses::signal(size_t index, int signal) const {
    if (index < m_processes.size()) {
        syscall(SYS_pidfd_send_signal, m_processes[index].pidfd, signal, nullptr, 0);
    }
}

bool isAgentRunning(const std::string& binary) {
    return !AgentProcesses(binary).empty();
}

}  // namespace diag
