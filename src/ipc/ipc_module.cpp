// IPCModule: the process's one communicator, its IPC name and the module's result codes.
#include "ipc/ipc_module.h"

#include <exception>

#include "ipc/ipc_syslog.h"
#include "ipc/message_envelope.h"

// Fronts one communicator: calls are checked here, answered with a result code when they cannot go
// on, and otherwise passed through. The IPC name lives outside the instance as a write-once string
// published by a flag. Stopping is one-way, since m_stopped is never cleared, and m_mutex covers
// only the setting and use of the logger.
std::string IPCModule::s_ipcName;
std::once_flag IPCModule::s_onceFlagIPCName;
std::atomic<bool> IPCModule::s_ipcNameSet{false};

IPCModule::IPCModule() : m_communicator(std::make_shared<communicator::Communicator>()) {}

IPCModule::~IPCModule() {
    stop();
    m_communicator.reset();
    ipclog::debug("IPCModule::~IPCModule");
}

void IPCModule::setIPCName(const std::string& name) {
    std::call_once(s_onceFlagIPCName, [&] {
        s_ipcName = name;
        // Set after the string is complete, so a reader that sees true also sees the whole name.
        s_ipcNameSet.store(true);
    });
}

std::string IPCModule::ipcName() {
    return s_ipcNameSet.load() ? s_ipcName : std::string();
}

int IPCModule::connect(const communicator::ExtAddress& address,
                       const std::shared_ptr<communicator::IConnectionFactory>& factory,
                       const std::shared_ptr<communicator::ConnectorDelegate>& delegate) {
    if (!m_communicator) {
        return RESULT_NO_COMMUNICATOR;
    }
    return m_communicator->connect(address, factory, nullptr, std::string(), delegate);
}

int IPCModule::sendMessage(google::protobuf::MessageLite* message, const std::string& id) {
    if (!m_communicator) {
        return RESULT_NO_COMMUNICATOR;
    }
    // Tested before the stop flag: a null message gives 3 even on a stopped module.
    if (!message) {
        return RESULT_INVALID_MESSAGE;
    }
    if (m_stopped.load()) {
        return RESULT_STOPPED;
    }
    try {
        std::unique_ptr<char[]> payload(new char[byteSize(message)]);
        unsigned int size = 0;
        if (!serializeToArray(message, payload.get(), size)) {
            return RESULT_NOT_SERIALIZED;
        }
        return m_communicator->sendData(payload.get(), size, id);
    } catch (...) {
        return RESULT_EXCEPTION;
    }
}

bool IPCModule::isConnectionAlive(const std::string& id) {
    return m_communicator ? m_communicator->isActiveConnection(id) : false;
}

int IPCModule::closeConnection(const std::string& id) {
    return m_communicator ? m_communicator->closeConnection(id) : RESULT_NO_COMMUNICATOR;
}

void IPCModule::stop() {
    // exchange, so that of two concurrent first calls only one stops everything
    if (m_stopped.load() || m_stopped.exchange(true)) {
        return;
    }
    ipclog::debug("IPCModule::stop()");
    if (m_communicator) {
        // Connectors and listeners produce connections, so they end first; in the other order a
        // new one could be added after closeAllConnections().
        m_communicator->stopAllConnectors();
        m_communicator->stopAllListeners();
        m_communicator->closeAllConnections();
    }
}

void IPCModule::setRequiredPeerUid(uid_t uid) {
    if (m_communicator) {
        m_communicator->setRequiredPeerUid(uid);
    }
}

void IPCModule::setLogger(const ILogger& logger) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_communicator) {
        m_communicator->setLogger(logger);
    }
    // logText() is not const, hence the cast. Only the address is kept, so the logger must stay
    // alive until resetLogger() or a replacement.
    m_logger = const_cast<ILogger*>(&logger);
}

void IPCModule::resetLogger() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_communicator) {
        m_communicator->resetLogger();
    }
    m_logger = nullptr;
}

void IPCModule::toLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_logger) {
        // Runs under m_mutex, so resetLogger() waits for a text in progress, and a logger must not
        // call back into toLog(), which would lock the same mutex again.
        m_logger->logText(text);
    }
}
