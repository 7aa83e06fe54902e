// The agent's running processes, told by the binary they run and their owner rather than by
// name, held through process descriptors so that a signal can never reach a reused pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace diag {

// The install's agent binary for the process name, e.g. "/opt/TARVEL/QVS/tvlagent".
std::string agentBinaryPath(const std::string& processName);

// The processes (other than the caller) whose executable is `binary` itself (same canonical path,
// same file, or the file a replacement at that path has since removed) and whose real user is
// root, each with a process descriptor taken before it was recognised.
class AgentProcesses {
public:
    explicit AgentProcesses(const std::string& binary);
    ~AgentProcesses();
    AgentProcesses(const AgentProcesses&) = delete;
    AgentProcesses& operator=(const AgentProcesses&) = delete;

    bool empty() const { return m_processes.empty(); }
    std::vector<pid_t> pids() const;
    // Sends `signal` to the process at `index` through its descriptor: a process that has ended
    // is not signalled, whatever now holds its pid.
    void signal(size_t index, int signal) const;

private:
    struct Process {
        pid_t pid;
        int pidfd;
    };
    std::vector<Process> m_processes;
};

// Whether any process of the caller's agent binary runs (see AgentProcesses).
bool isAgentRunning(const std::string& binary);

}  // namespace diag
