// The reconnect watchdog's loop and one reconnection.
#include "logviewer/link/check_agent_connection.h"

#include <QDebug>

#include "common/ipc_names.h"
#include "ipc/address.h"
#include "ipc/ipc_module.h"
#include "logviewer/link/agent_link.h"

namespace {
// run() waits before it acts, so the first attempt also comes about this long after startIPC().
constexpr unsigned long kWakeUpPeriodMs = 2000;
constexpr unsigned long kPollStepMs = 100;
}  // namespace

CCheckAgentConnection::CCheckAgentConnection()
    : QThread(nullptr), m_delegate(std::make_shared<LogViwer::IPCConnectorDelegate>()) {
    // Set before any connection exists, because the handler's greeting sends this name in its
    // handshake.
    IPCModule::setIPCName(uiLogViwerIPCName);
}

CCheckAgentConnection::~CCheckAgentConnection() {
    shutdown();
}

void CCheckAgentConnection::startIPC() {
    if (isRunning()) {
        return;
    }
    // Both flags are set before the thread starts: run() would leave its loop at once if it found
    // m_running false.
    m_reconnect.store(true);
    m_running.store(true);
    start(QThread::InheritPriority);
}

void CCheckAgentConnection::needReconnect(bool need) {
    m_reconnect.store(need);
}

void CCheckAgentConnection::run() {
    std::lock_guard<std::mutex> running(m_runMutex);
    while (m_running.load()) {
        {
            QMutexLocker lock(&m_mutex);
            // A shutdown that came before this wait is seen here rather than missed.
            if (m_running.load()) {
                m_wake.wait(&m_mutex, kWakeUpPeriodMs);
            }
        }
        if (!m_running.load()) {
            break;
        }
        if (m_reconnect.load()) {
            reconnectToAgent();
        }
    }
}

void CCheckAgentConnection::reconnectToAgent() {
    IPCModule* module = IPCModule::Instance();
    // The link owns the connected flag: while it is set the agent connection is fine.
    if (LogViwer::isAgentConnected()) {
        return;
    }
    // The old connection must be gone before a new one is made under the same name, so the loop
    // below polls until it is, and a shutdown ends that wait within about one poll step.
    module->closeConnection(ipc::agentIPCName);
    while (module->isConnectionAlive(ipc::agentIPCName)) {
        if (!m_running.load()) {
            return;
        }
        QThread::msleep(kPollStepMs);
    }
    if (!m_running.load()) {
        return;
    }
    const communicator::ExtAddress address(ipc::TVL_AGENT_IPC_NAME, 0, std::make_shared<UNIXSocketFactory>());
    const int result = module->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(), m_delegate);
    // A failure is only logged; the next wake-up tries again while m_reconnect is set. A zero
    // result does not set the connected flag either, which happens when the agent's handshake
    // arrives.
    if (result != 0) {
        qDebug() << "reconnectToAgent(): result of connect - " << static_cast<unsigned>(result);
    }
}

void CCheckAgentConnection::shutdown() {
    {
        // Clearing the flag under the mutex that run() checks it with means the thread either sees
        // false or is already waiting and gets the wake; otherwise shutdown could take a full
        // wake-up period.
        QMutexLocker lock(&m_mutex);
        m_running.store(false);
        m_wake.wakeAll();
    }
    wait();
    std::lock_guard<std::mutex> joined(m_runMutex);
}

void CCheckAgentConnection::stopIPC() {
    // The watchdog ends first, so it cannot open a new connection while the module stops.
    shutdown();
    IPCModule::Instance()->stop();
}
