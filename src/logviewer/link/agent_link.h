// The log viewer's side of its connection to the agent: the connection class IPCHandler, the Qt
// object that carries its signals to the window, the event that announces a new connection, and
// the factories and connector delegate that connection attempts are made with.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/connection_factory.h"
#include "ipc/delegates.h"
#include "ipc/message_handler.h"
#include "ipc/socket_factory.h"

class IPCPingThread;

namespace qvs_ipc {
class Handshake;
class ActiveConfiguration;
class Data_RemovedRows;
class Data_ClearTableReply;
}  // namespace qvs_ipc

namespace LogViwer {

class IPCHandler;

// Where the agent link reports: the window that receives event 1100 and the queued
// setAgentConnectionStatus calls, and the agent-connected flag that the link owns.
void setAgentLinkTarget(QObject* window, std::atomic<bool>* agentConnected);
// The agent-connected flag; false without a target.
bool isAgentConnected();

class CObjectCommunicator : public QObject {
    Q_OBJECT
public:
    explicit CObjectCommunicator(IPCHandler* handler);
    ~CObjectCommunicator() override;

    // Runs the handler's greeting when the handler still exists; the handler's destructor
    // detaches it under the same mutex, so the call never reaches a destroyed handler.
    bool notifyHandler();
    void detachHandler();

signals:
    void sig_testSignal(QString str);
    void sig_logsDbCleared(bool res);
    void sig_dbRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId, uint64_t rowCount);

private:
    std::mutex m_handlerMutex;
    IPCHandler* m_handler;
};

class CConnectionSuccessful : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1100);
    // Shares the communicator with its handler, so it stays valid however late the event arrives.
    explicit CConnectionSuccessful(std::shared_ptr<CObjectCommunicator> communicator);
    const std::shared_ptr<CObjectCommunicator>& communicator() const { return m_communicator; }

private:
    std::shared_ptr<CObjectCommunicator> m_communicator;
};

// The window's handling of event 1100: connects the communicator's signals to the window's slots
// (queued) and has the handler greet its peer. False for any other event, or one without a
// communicator.
bool handleConnectionEvent(QObject* window, QEvent* event);

class IPCHandler : public MessageHandler<communicator::IConnection> {
public:
    IPCHandler();
    ~IPCHandler() override;

    void startPing(const std::string& target, const std::chrono::milliseconds& interval);
    void stopPing(const std::string& target);
    // Sends Handshake{process IPC name} and then GetActiveConfiguration on this connection.
    void objCommunicatorConnectionNotify();

    void onHandshakeMsg(qvs_ipc::Handshake* message);
    void onActiveConfigurationMsg(qvs_ipc::ActiveConfiguration* message);
    void onClearLogsDbReply(qvs_ipc::Data_ClearTableReply* message);
    void onDataRowsRemoved(qvs_ipc::Data_RemovedRows* message);

protected:
    void onConnected() override;
    void onDisconnected() override;

private:
    void sendGreeting(google::protobuf::MessageLite* message);

    std::once_flag m_pingOnce;
    std::unique_ptr<IPCPingThread> m_pingThread;
    std::mutex m_pingMutex;
    std::shared_ptr<CObjectCommunicator> m_communicator;
};

class IPCConnectorDelegate : public communicator::ConnectorDelegate {
public:
    void onConnectorConnected(const communicator::ExtAddress& address) override;
    void onConnectorFailure(const communicator::ExtAddress& address) override;
};

class IPCHandlerFactory : public communicator::IConnectionFactory {
public:
    communicator::IConnection* createConnection() override;
};

}  // namespace LogViwer

class UNIXSocketFactory : public ISocketFactory {
public:
    AnySocket* createSocket() override;
    std::string getType() const override;
};
