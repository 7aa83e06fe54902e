// IPCPingThread: sends a qvs_ipc::Ping to each target connection at the target's own interval.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/base_thread.h"

namespace communicator {
class Communicator;
}

class IPCPingThread : public runnable::IBaseThread {
public:
    static const std::chrono::milliseconds s_defaultTimeout;

    // Sends through `communicator` (not owned; null sends nothing). Not started.
    explicit IPCPingThread(communicator::Communicator* communicator);
    ~IPCPingThread() override;

    // Adds the target or changes its interval; its first ping goes one interval from now.
    void addPingTarget(const std::string& id, const std::chrono::milliseconds& interval);
    void removePingTarget(const std::string& id);
    // Stops and joins the thread. Not from the thread itself.
    void stopThread();

protected:
    bool run() override;

private:
    void toLog(const std::string& text) const;

    std::map<std::string, std::chrono::milliseconds> m_targets;
    std::mutex m_pingMutex;
    std::condition_variable m_wake;
    // Wall-clock time of each target's last ping, or of its registration.
    std::unordered_map<std::string, std::chrono::system_clock::time_point> m_lastPing;
    communicator::Communicator* m_communicator;
};
