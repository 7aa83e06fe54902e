// The agent service item and the service control of the facade: the agent's processes are
// stopped by signal and its service started through systemd or the init script.
#include "diagnostic/diag_components.h"

#include <signal.h>

#include <QDomElement>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/logger.h"
#include "common/sys_utils.h"
#include "diagnostic/agent_processes.h"
#include "diagnostic/command_runner.h"
#include "diagnostic/diag_root.h"

namespace {

// Decides whether the agent runs by looking for its binary path, and starts or stops it.
// CDiagServiceComponent is the item in the tree: its check looks for the process, and its repair
// registers and starts the service through systemctl where that is installed, else through
// update-rc.d and the init script. The CDiagnostics methods act on the same agent without going
// through the tree, and stop it by signal instead of through the service manager.
const char* const kAgentProcess = "tvlagent";
const char* const kAgentService = "tvlavd";
const std::string kInitScriptFolder = "/etc/init.d/";

std::string agentBinary() {
    return diag::agentBinaryPath(kAgentProcess);
}

// Runs `argv` and logs it as the command line `shown`.
int runLogged(const std::vector<std::string>& argv, const std::string& shown, bool quiet = false) {
    const int result = diag::runCommand(argv, quiet);
    TVL_LOG_DEBUG("Execute: " << shown << " :Result: " << result);
    return result;
}

int runSystemctl(const std::string& verb, const std::string& unit) {
    std::vector<std::string> argv = {"systemctl", verb};
    // An empty unit adds no argument at all, as daemon-reload needs; an empty string in the vector
    // would still reach systemctl as an argument.
    if (!unit.empty()) {
        argv.push_back(unit);
    }
    return runLogged(argv, "systemctl " + verb + (unit.empty() ? "" : " " + unit));
}

}  // namespace

CDiagServiceComponent::CDiagServiceComponent(const QString& processName, const QString& serviceName)
    : CDiagItem(false), m_processName(processName), m_serviceName(serviceName) {}

void CDiagServiceComponent::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    element.setAttribute("Name", m_processName);
}

CDiagItem::EVerificationStatus CDiagServiceComponent::doSelfCheck() const {
    return diag::isAgentRunning(diag::agentBinaryPath(m_processName.toStdString())) ? Ok : failureStatus();
}

bool CDiagServiceComponent::doSelfRepair() const {
    return IsCommandInstalled("systemctl") ? repairWithSystemd() : repairWithInitScript();
}

bool CDiagServiceComponent::repairWithSystemd() const {
    TVL_LOG_DEBUG("USE SYSTEMD");
    const std::string unit = m_serviceName.toStdString() + ".service";
    // Only the status of the final start decides the result. The reload makes systemd read the
    // unit files again, so enable and start work with a unit file that the Files rows have just
    // put back.
    runSystemctl("stop", unit);
    runSystemctl("daemon-reload", "");
    runSystemctl("enable", unit);
    return runSystemctl("start", unit) == 0;
}

bool CDiagServiceComponent::repairWithInitScript() const {
    TVL_LOG_DEBUG("USE INITD");
    const std::string service = m_serviceName.toStdString();
    // The redirection in the second string is log text that no shell reads; the `quiet` flag does
    // the silencing. The value is a raw wait status, so exit code 1 arrives as 256 and only 0
    // counts as registered.
    const int registered =
        runLogged({"update-rc.d", service, "defaults"}, "update-rc.d " + service + " defaults >/dev/null 2>&1", true);
    // The script's own status does not count; only a script that could not be started at all.
    if (diag::runCommand({kInitScriptFolder + service, "start"}) == -1) {
        return false;
    }
    return registered == 0;
}

CDiagComponents::CDiagComponents() {
    addChildItem(new CDiagServiceComponent(kAgentProcess, kAgentService));
}

bool CDiagnostics::stopServices() {
    return stopServices(std::chrono::seconds(5));
}

bool CDiagnostics::stopServices(std::chrono::milliseconds pause) {
    if (!diag::isAgentRunning(agentBinary())) {
        return true;
    }
    TVL_LOG_DEBUG("USE KILL");
    const diag::AgentProcesses agents(agentBinary());
    // The list is taken once and serves both rounds, so index i means the same process for SIGTERM
    // and SIGKILL.
    const std::vector<pid_t> pids = agents.pids();
    for (size_t i = 0; i < pids.size(); ++i) {
        TVL_LOG_DEBUG("Sending TERM to process " << pids[i]);
        agents.signal(i, SIGTERM);
    }
    // SIGTERM can be handled, which gives the agent this time to shut down by itself; SIGKILL
    // cannot. The whole pause is waited out even if the processes end sooner.
    std::this_thread::sleep_for(pause);
    for (size_t i = 0; i < pids.size(); ++i) {
        TVL_LOG_DEBUG("Sending KILL to process " << pids[i]);
        agents.signal(i, SIGKILL);
    }
    return true;
}

bool CDiagnostics::startServices() {
    if (diag::isAgentRunning(agentBinary())) {
        return true;
    }
    const std::string service = kAgentService;
    const int result = IsCommandInstalled("systemctl") ? diag::runCommand({"systemctl", "start", service + ".service"})
                                                       : diag::runCommand({kInitScriptFolder + service, "start"});
    // The command's status is only logged; the answer comes from looking for the process again.
    TVL_LOG_DEBUG("Start tvlavd service: " << result);
    return diag::isAgentRunning(agentBinary());
}
