// IPCModule: the process-wide entry to the agent IPC transport: the process IPC name, connect,
// send a message to a connection id, test and close connections, stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/singleton.h"
#include "ipc/communicator.h"
#include "ipc/ilogger.h"

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

class IPCModule : public syncobject::CSingleton<IPCModule> {
    friend class syncobject::CSingleton<IPCModule>;

public:
    // Result codes the module adds to the transport's.
    enum Result : int {
        RESULT_NO_COMMUNICATOR = 1,
        RESULT_EXCEPTION = 2,
        RESULT_INVALID_MESSAGE = 3,
        RESULT_STOPPED = 9,
        RESULT_NOT_SERIALIZED = 10,
    };

    ~IPCModule() override;

    // Only the first call in the process takes effect.
    static void setIPCName(const std::string& name);
    // Empty until set.
    static std::string ipcName();

    // One connection attempt with an empty connection id and a socket from the address's factory:
    // 1 without a communicator, else the communicator's connect result (0 started, 3, 4, 6, 7).
    int connect(const communicator::ExtAddress& address,
                const std::shared_ptr<communicator::IConnectionFactory>& factory,
                const std::shared_ptr<communicator::ConnectorDelegate>& delegate);
    // Frames the message and sends it to the connection `id` on the calling thread: 1, 3 null
    // message, 9 stopped, 10 not serialised, 2 an exception, else the transport's 3, 8, 11, 2 or 0.
    int sendMessage(google::protobuf::MessageLite* message, const std::string& id);
    bool isConnectionAlive(const std::string& id);
    int closeConnection(const std::string& id);
    // The first call stops connectors, listeners, then connections; later calls do nothing.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    // The user id a peer must run as (root unless changed, which tests do).
    void setRequiredPeerUid(uid_t uid);

    void setLogger(const ILogger& logger);
    void resetLogger();
    void toLog(const std::string& text);

private:
    IPCModule();

    std::mutex m_mutex;
    ILogger* m_logger = nullptr;
    std::shared_ptr<communicator::Communicator> m_communicator;
    std::atomic<bool> m_stopped{false};

    static std::string s_ipcName;
    static std::once_flag s_onceFlagIPCName;
    static std::atomic<bool> s_ipcNameSet;  // publishes s_ipcName to readers that take no lock
};
