// Test helpers for the agent service: stand-in agents started from a chosen binary path, a
// valid main settings file, and a PATH of recording stand-ins for the service commands.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/package_info.h"
#include "diagnostic/agent_processes.h"
#include "scantap-host/mount_namespace.h"
#include "support/child_signal.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace diagtest {

inline std::string agentPath() {
    return PackageInfo::g_installPath + "/tvlagent";
}

// Puts the stand-in agent binary at `path` (mode 0755, root).
inline void placeAgentBinary(const std::string& path = agentPath()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(AGENT_STANDIN, path, std::filesystem::copy_options::overwrite_existing);
    chmod(path.c_str(), 0755);
    chown(path.c_str(), 0, 0);
}

// One running stand-in agent started from `binary`, as user `uid`; killed and reaped when it goes.
class RunningAgent {
public:
    explicit RunningAgent(const std::string& binary = agentPath(), bool ignoreTerm = false, uid_t uid = 0) {
        m_pid = fork();
        if (m_pid < 0) {
            ADD_FAILURE() << "fork failed";
            return;
        }
        if (m_pid == 0) {
            if (uid != 0 && setuid(uid) != 0) {
                _exit(126);
            }
            execl(binary.c_str(), binary.c_str(), ignoreTerm ? "--ignore-term" : nullptr, nullptr);
            _exit(127);
        }
        // Running once its executable is the binary (the exec has happened).
        const std::string exe = "/proc/" + std::to_string(m_pid) + "/exe";
        EXPECT_TRUE(eventually([&] { return std::filesystem::read_symlink(exe, m_error) == binary; }));
        if (ignoreTerm) {
            // The disposition is set right after exec: wait for it to be in place.
            EXPECT_TRUE(eventually([&] { return ignoresTerm(); }));
        }
    }
    ~RunningAgent() {
        if (m_pid > 0 && !m_reaped) {
            signalChild(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;

    pid_t pid() const { return m_pid; }
    // Alive and not a zombie.
    bool alive() const {
        if (m_pid <= 0 || m_reaped) {
            return false;
        }
        const std::string status = readFile("/proc/" + std::to_string(m_pid) + "/status");
        return !status.empty() && status.find("State:\tZ") == std::string::npos;
    }
    // Ended, reaped here; the signal that ended it, or 0.
    int endedBy() {
        int status = 0;
        if (m_pid <= 0 || m_reaped) {
            return 0;
        }
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) {
            return 0;
        }
        m_reaped = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    bool ignoresTerm() const {
        const std::string status = readFile("/proc/" + std::to_string(m_pid) + "/status");
        const size_t at = status.find("SigIgn:\t");
        return at != std::string::npos &&
               (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    std::error_code m_error;
};

// Kills every stand-in agent still running from the install's binary (those a systemctl
// stand-in started are not the test's children).
inline void killStrayAgents() {
    const diag::AgentProcesses left(agentPath());
    for (size_t i = 0; i < left.pids().size(); ++i) {
        left.signal(i, SIGKILL);
    }
}

// Copies the golden settings file to the install's main settings file and its repair copy.
inline void stageSettings() {
    for (const std::string& path :
         {PackageInfo::g_installPath + "/etc/TARVEL.xml", PackageInfo::g_installPath + "/repair/etc/TARVEL.xml"}) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, readFile(TARVEL_GOLDEN_SETTINGS));
        chmod(path.c_str(), 0644);
        chown(path.c_str(), 0, 0);
    }
}

// A PATH holding only recording stand-ins: each named command appends "<name> <args>" to the
// call log and exits with the code set for it (0 when none). `systemctl
// start` also starts the stand-in agent (detached, waiting until it runs) when "start-agent"
// exists in the folder.
class ServiceCommands {
public:
    explicit ServiceCommands(const std::vector<std::string>& commands) {
        const char* old = getenv("PATH");
        m_old = old != nullptr ? old : "";
        for (const std::string& name : commands) {
            install(m_bin.file(name), name);
        }
        setenv("PATH", m_bin.path().c_str(), 1);
    }
    ~ServiceCommands() { setenv("PATH", m_old.c_str(), 1); }
    ServiceCommands(const ServiceCommands&) = delete;
    ServiceCommands& operator=(const ServiceCommands&) = delete;

    // A recording stand-in at `path` (e.g. the init script).
    void install(const std::string& path, const std::string& name) const {
        // clang-format off
        std::string script =
            "#!/bin/sh\n"
            "echo \"@NAME@ $*\" >> @BIN@/calls\n"
            "if [ \"@NAME@ $1\" = \"systemctl start\" ] && [ -e @BIN@/start-agent ]; then\n"
            "  /usr/bin/setsid @AGENT@ </dev/null >/dev/null 2>&1 &\n"
            "  i=0\n"
            "  while [ \"$(/bin/cat /proc/$!/comm 2>/dev/null)\" != tvlagent ] && [ $i -lt 100 ]; do\n"
            "    /bin/sleep 0.05; i=$((i+1))\n"
            "  done\n"
            "fi\n"
            "rc=0\n"
            "[ -e @BIN@/@NAME@.rc ] && rc=$(/bin/cat @BIN@/@NAME@.rc)\n"
            "[ -e \"@BIN@/@NAME@.$1.rc\" ] && rc=$(/bin/cat \"@BIN@/@NAME@.$1.rc\")\n"
            "exit $rc\n";
        // clang-format on
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"@NAME@", name}, {"@BIN@", m_bin.path()}, {"@AGENT@", agentPath()}}) {
            for (size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + value.size())) {
                script.replace(at, key.size(), value);
            }
        }
        writeFile(path, script);
        chmod(path.c_str(), 0755);
    }
    // The exit code of every call of `name`, or only of those whose first argument is `verb`.
    void setExitCode(const std::string& name, int code, const std::string& verb = "") const {
        writeFile(m_bin.file(name + (verb.empty() ? "" : "." + verb) + ".rc"), std::to_string(code));
    }
    void startAgentOnStart() const { writeFile(m_bin.file("start-agent"), ""); }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string line;
        std::istringstream text(readFile(m_bin.file("calls")));
        while (std::getline(text, line)) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    TempDir m_bin;
    std::string m_old;
};

// For a test program's main: runs the program again as the first process of a private pid
// namespace (so no signal of its tests can reach a process outside it), telling it whether it
// was started in a private mount namespace. Returns only in the re-run program (true), or with
// false when the namespace cannot be entered.
inline bool enterPrivatePidNamespace(int argc, char** argv) {
    if (getpid() == 1) {
        return true;
    }
    if (scantap_host::inPrivateMountNamespace()) {
        setenv("TVL_DIAG_PRIVATE_MOUNTS", "1", 1);
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        self[length] = '\0';
        std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--pid"),
                                   const_cast<char*>("--fork"), const_cast<char*>("--mount-proc"), self};
        for (int i = 1; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execvp("unshare", args.data());
    }
    fprintf(stderr, "cannot enter a private pid namespace\n");
    return false;
}

}  // namespace diagtest
