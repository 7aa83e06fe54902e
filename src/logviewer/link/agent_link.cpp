// The agent link: each connection to the agent socket greets the peer, recognises the agent by its
// handshake, takes the agent's name and pings it, and hands the agent's messages to the window.
#include "logviewer/link/agent_link.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMetaType>
#include <functional>
#include <vector>

#include "common/gui_thread_queue.h"
#include "common/ipc_names.h"
#include "common/logger.h"
#include "ipc/ipc_module.h"
#include "ipc/ipc_syslog.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"
#include "ipc/ping_thread.h"
#include "ipc/unix_socket.h"

namespace LogViwer {

namespace {

std::atomic<QObject*> g_linkWindow{nullptr};
std::atomic<std::atomic<bool>*> g_linkFlag{nullptr};

// Everything a connection thread gives the window goes through the GUI thread's queue, never
// through Qt's own (its locks are invisible to a thread checker). The window is looked up again
// when the work runs on the GUI thread, which also clears it: a window that went meanwhile is
// never reached.
void toWindow(std::function<void(QObject* window)> work) {
    if (!g_linkWindow.load()) {
        return;
    }
    syncobject::GuiThreadQueue::instance().post(nullptr, [work = std::move(work)] {
        if (QObject* window = g_linkWindow.load()) {
            work(window);
        }
    });
}

void reportAgentConnection(bool connected) {
    // Queued on the GUI thread too, so that it keeps its place among the communicator's signals.
    toWindow([connected](QObject* window) {
        QMetaObject::invokeMethod(window, "setAgentConnectionStatus", Qt::QueuedConnection, Q_ARG(bool, connected));
    });
}

}  // namespace

void setAgentLinkTarget(QObject* window, std::atomic<bool>* agentConnected) {
    g_linkWindow.store(window);
    g_linkFlag.store(agentConnected);
}

bool isAgentConnected() {
    std::atomic<bool>* flag = g_linkFlag.load();
    return flag && flag->load();
}

// ---- CObjectCommunicator ----

CObjectCommunicator::CObjectCommunicator(IPCHandler* handler) : QObject(nullptr), m_handler(handler) {}

CObjectCommunicator::~CObjectCommunicator() {
    detachHandler();
}

bool CObjectCommunicator::notifyHandler() {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (!m_handler) {
        return false;
    }
    m_handler->objCommunicatorConnectionNotify();
    return true;
}

void CObjectCommunicator::detachHandler() {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_handler = nullptr;
}

CConnectionSuccessful::CConnectionSuccessful(std::shared_ptr<CObjectCommunicator> communicator)
    : QEvent(kType), m_communicator(std::move(communicator)) {}

bool handleConnectionEvent(QObject* window, QEvent* event) {
    if (!window || !event || event->type() != CConnectionSuccessful::kType) {
        return false;
    }
    const std::shared_ptr<CObjectCommunicator>& communicator =
        static_cast<CConnectionSuccessful*>(event)->communicator();
    if (!communicator) {
        return false;
    }
    CObjectCommunicator* sender = communicator.get();
    QObject::connect(sender, SIGNAL(sig_testSignal(QString)), window, SLOT(slt_onTestSignal(QString)),
                     Qt::QueuedConnection);
    QObject::connect(sender, SIGNAL(sig_logsDbCleared(bool)), window, SLOT(slt_onLogsDbCleared(bool)),
                     Qt::QueuedConnection);
    QObject::connect(sender, SIGNAL(sig_dbRowsRemoved(QString, QString, uint64_t, uint64_t, uint64_t)), window,
                     SLOT(slt_onDbRowsRemoved(QString, QString, uint64_t, uint64_t, uint64_t)), Qt::QueuedConnection);
    communicator->notifyHandler();
    return true;
}

// ---- IPCHandler ----

IPCHandler::IPCHandler() {
    qRegisterMetaType<uint64_t>("uint64_t");
    TVL_LOG_DEBUG("[IPCHandler()]");
    m_communicator = std::make_shared<CObjectCommunicator>(this);
    registerHandler(&IPCHandler::onHandshakeMsg);
    registerHandler(&IPCHandler::onActiveConfigurationMsg);
    registerHandler(&IPCHandler::onDataRowsRemoved);
    registerHandler(&IPCHandler::onClearLogsDbReply);
}

IPCHandler::~IPCHandler() {
    ipclog::debug("~IPCHandler() START");
    // The greeting may be running on the GUI thread: detaching waits for it to end.
    m_communicator->detachHandler();
    // The connection's thread emits through the communicator and uses the ping thread: it ends
    // before either goes.
    close();
    m_communicator.reset();
    std::unique_ptr<IPCPingThread> ping;
    {
        std::lock_guard<std::mutex> lock(m_pingMutex);
        ping = std::move(m_pingThread);
    }
    if (ping) {
        ping->stopThread();
    }
    TVL_LOG_DEBUG("[~IPCHandler() \"" << name() << "\" ]");
    ipclog::debug("~IPCHandler() FINISH");
}

void IPCHandler::onConnected() {
    TVL_LOG_DEBUG("[" << name() << "] onConnected");
    // Delivered when the GUI thread takes it from the queue, ahead of anything this connection
    // hands over later, so the window's connections to the communicator exist before it emits.
    toWindow([communicator = m_communicator](QObject* window) {
        CConnectionSuccessful event(communicator);
        QCoreApplication::sendEvent(window, &event);
    });
    setCanRecv(true);
}

void IPCHandler::sendGreeting(google::protobuf::MessageLite* message) {
    unsigned int size = byteSize(message);
    if (size == 0) {
        return;
    }
    std::vector<char> payload(size);
    if (serializeToArray(message, payload.data(), size)) {
        sendData(payload.data(), size);
    }
}

void IPCHandler::objCommunicatorConnectionNotify() {
    qvs_ipc::Handshake handshake;
    handshake.set_ipc_name(IPCModule::ipcName());
    sendGreeting(&handshake);
    qvs_ipc::GetActiveConfiguration request;
    sendGreeting(&request);
}

void IPCHandler::onHandshakeMsg(qvs_ipc::Handshake* message) {
    TVL_LOG_DEBUG("[" << name() << "] from: [" << message->ipc_name() << "] onHandshakeMsg");
    if (message->ipc_name() != ipc::agentIPCName) {
        return;
    }
    std::atomic<bool>* flag = g_linkFlag.load();
    bool expected = false;
    if (!flag || !flag->compare_exchange_strong(expected, true)) {
        // Another connection is the agent's already.
        stop();
        return;
    }
    // Named before the window hears of it: once Clear is enabled, a send to "Agent" must find
    // this connection.
    setName(ipc::agentIPCName);
    reportAgentConnection(true);
    startPing(ipc::agentIPCName, std::chrono::milliseconds(1000));
}

void IPCHandler::onActiveConfigurationMsg(qvs_ipc::ActiveConfiguration*) {
    // The configuration may carry secrets: it is neither read nor kept.
    TVL_LOG_DEBUG("[" << name() << "] onActiveConfigurationMsg");
    toWindow([communicator = m_communicator](QObject*) {
        emit communicator->sig_testSignal(QStringLiteral(">>onActiveConfigurationMsg<<"));
    });
}

void IPCHandler::onClearLogsDbReply(qvs_ipc::Data_ClearTableReply* message) {
    const bool ok = message->result() == qvs_ipc::OK;
    TVL_LOG_DEBUG("[" << name() << "] onClearLogsDbReply result is " << (ok ? "OK" : "FAIL"));
    toWindow([communicator = m_communicator, ok](QObject*) { emit communicator->sig_logsDbCleared(ok); });
}

void IPCHandler::onDataRowsRemoved(qvs_ipc::Data_RemovedRows* message) {
    TVL_LOG_DEBUG("[" << name() << "] onDataRowsRemoved");
    toWindow(
        [communicator = m_communicator, db = QString::fromUtf8(message->dbname().c_str()),
         table = QString::fromUtf8(message->dbtable().c_str()), first = message->firstid(), last = message->lastid(),
         count = message->count()](QObject*) { emit communicator->sig_dbRowsRemoved(db, table, first, last, count); });
}

void IPCHandler::onDisconnected() {
    IPCModule* module = IPCModule::Instance();
    const std::string connectionName = name();
    if (!module->isStopped()) {
        TVL_LOG_DEBUG("[" << connectionName << "] onDisconnected");
    }
    if (connectionName == ipc::agentIPCName && !module->isStopped()) {
        if (std::atomic<bool>* flag = g_linkFlag.load()) {
            flag->store(false);
        }
        reportAgentConnection(false);
    }
    stopPing(connectionName);
}

void IPCHandler::startPing(const std::string& target, const std::chrono::milliseconds& interval) {
    if (!isRunning() || !isSocketAlive() || !communicator()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_pingMutex);
    std::call_once(m_pingOnce, [this] {
        m_pingThread.reset(new (std::nothrow) IPCPingThread(communicator()));
        if (m_pingThread) {
            m_pingThread->start();
        } else {
            TVL_LOG_DEBUG("Couldn't allocate the memory");
        }
    });
    if (m_pingThread) {
        m_pingThread->addPingTarget(target, interval);
    }
}

void IPCHandler::stopPing(const std::string& target) {
    std::lock_guard<std::mutex> lock(m_pingMutex);
    if (m_pingThread) {
        m_pingThread->removePingTarget(target);
    }
}

// ---- delegate and factories ----

void IPCConnectorDelegate::onConnectorConnected(const communicator::ExtAddress& address) {
    TVL_LOG_DEBUG(address.toString());
}

void IPCConnectorDelegate::onConnectorFailure(const communicator::ExtAddress& address) {
    TVL_LOG_DEBUG("[IPCConnectorDelegate::onConnectorFailure]" << address.toString());
}

communicator::IConnection* IPCHandlerFactory::createConnection() {
    return new IPCHandler();
}

}  // namespace LogViwer

AnySocket* UNIXSocketFactory::createSocket() {
    try {
        return new UnixSocket();
    } catch (...) {
        return nullptr;
    }
}

std::string UNIXSocketFactory::getType() const {
    return "UNIX_Socket";
}
