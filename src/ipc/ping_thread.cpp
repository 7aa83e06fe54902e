// IPCPingThread: the loop that pings each target when its interval has passed.
#include "ipc/ping_thread.h"

#include <memory>
#include <thread>
#include <vector>

#include "ipc/communicator.h"
#include "ipc/ipc_syslog.h"
#include "ipc/message_envelope.h"
#include "ipc/messages/ipc_common.pb.h"

namespace {
// Sleep after each pass over the targets. It sets how finely intervals are kept: a ping can go out
// about 20 ms after it became due, plus the time earlier sends take.
constexpr auto kPassPeriod = std::chrono::milliseconds(20);
}

const std::chrono::milliseconds IPCPingThread::s_defaultTimeout(1000);

IPCPingThread::IPCPingThread(communicator::Communicator* communicator) : m_communicator(communicator) {
    setName("IPCPingThread");
}

IPCPingThread::~IPCPingThread() {
    ipclog::debug("~IPCPingThread() START");
    if (isRunning()) {
        stopThread();
    }
    {
        std::lock_guard<std::mutex> lock(m_pingMutex);
        if (!m_targets.empty()) {
            m_targets.clear();
            m_wake.notify_all();
        }
    }
    ipclog::debug("~IPCPingThread() FINISH");
    stopAndJoin();
}

void IPCPingThread::toLog(const std::string& text) const {
    if (m_communicator) {
        m_communicator->toLog(text);
    }
}

void IPCPingThread::addPingTarget(const std::string& id, const std::chrono::milliseconds& interval) {
    std::lock_guard<std::mutex> lock(m_pingMutex);
    m_targets[id] = interval;
    // Calling this again for a known id restarts its wait: with a 1000 ms interval, a repeat after
    // 900 ms moves the next ping to about 1900 ms.
    m_lastPing[id] = std::chrono::system_clock::now();
    m_wake.notify_all();
}

void IPCPingThread::removePingTarget(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_pingMutex);
    // An id the loop has already copied into its due list can still get one more ping after this
    // returns. Its m_lastPing entry stays, but is overwritten if the id is added again.
    m_targets.erase(id);
    m_wake.notify_all();
}

void IPCPingThread::stopThread() {
    ipclog::debug("IPCPingThread::stopThread() START");
    // The request must come before the wake-up, because the loop's wait tests it: woken earlier, a
    // loop without targets would go back to waiting and join() would not return.
    stop();
    {
        // Under the mutex: a loop that has just found no target cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_pingMutex);
        m_wake.notify_all();
    }
    join();
    ipclog::debug("IPCPingThread::stopThread() FINISH");
}

bool IPCPingThread::run() {
    toLog("IPCPingThread RUN");
    // Encoded once, before the loop; the same bytes go to each target on each pass, so a thread
    // name set later does not reach the peers.
    qvs_ipc::Ping ping;
    ping.set_ipc_name(name());
    const unsigned int capacity = byteSize(&ping);
    std::unique_ptr<char[]> payload(new char[capacity]);
    unsigned int size = 0;
    if (!serializeToArray(&ping, payload.get(), size)) {
        toLog("Couldn't serialize Ping message");
        return false;
    }
    std::vector<std::string> due;
    while (!isStopRequested()) {
        due.clear();
        {
            std::unique_lock<std::mutex> lock(m_pingMutex);
            // Without targets the thread blocks here instead of polling. With at least one, the
            // condition already holds and the wait returns at once, so the pace comes from the
            // sleep at the end of the pass.
            m_wake.wait(lock, [&] { return isStopRequested() || !m_targets.empty(); });
            const auto now = std::chrono::system_clock::now();
            for (const auto& [id, interval] : m_targets) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastPing[id]);
                if (elapsed >= interval) {
                    due.push_back(id);
                    // Set to the time of this pass, not to the previous ping plus the interval, so
                    // missed pings are not made up: after a 5 s stall a 1000 ms target gets one
                    // ping, not five.
                    m_lastPing[id] = now;
                }
            }
        }
        // Sent without the ping mutex: a send to a peer that stopped reading waits for its
        // deadline, and adding or removing targets must not wait with it.
        for (const std::string& id : due) {
            // Tested before each send because a single one can block for a while; a stop request
            // then waits for at most the send in progress, not for the whole list.
            if (isStopRequested()) {
                break;
            }
            if (m_communicator) {
                m_communicator->sendData(payload.get(), size, id);
            }
        }
        std::this_thread::sleep_for(kPassPeriod);
    }
    toLog("IPCPingThread FINISH");
    ipclog::debug("IPCPingThread FINISH");
    return false;
}
