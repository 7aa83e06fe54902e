// CCheckAgentConnection: the reconnect watchdog. A thread that wakes every 2000 ms and, while its
// reconnect flag is set, drops the connection named "Agent" and starts a new attempt to the agent.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <memory>
#include <mutex>

namespace LogViwer {
class IPCConnectorDelegate;
}

class CCheckAgentConnection : public QThread {
    Q_OBJECT
public:
    CCheckAgentConnection();
    // The thread must have ended: stopIPC() first.
    ~CCheckAgentConnection() override;

    // Starts the thread with the reconnect flag set; a running watchdog is left as it is.
    void startIPC();
    // Stops the watchdog, then the whole IPC module.
    void stopIPC();
    // Ends the thread promptly, also from inside its wait, and joins it.
    void shutdown();

public slots:
    void needReconnect(bool need);

protected:
    void run() override;

private:
    void reconnectToAgent();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_reconnect{false};
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::shared_ptr<LogViwer::IPCConnectorDelegate> m_delegate;
    // Held by run() for its whole body and taken by shutdown() after the join: it makes the end of
    // the thread visible to the thread checker, which cannot see inside QThread::wait.
    std::mutex m_runMutex;
};
