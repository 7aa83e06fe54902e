// Listener, worker pool and worker loop of the TCP server.
#include "tcpd/server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "tcpd/connection.h"
#include "tcpd/connection_hub.h"
#include "tcpd/vex_engine.h"

const WorkingThreads sg_workingThreads{20, 40, 10};

std::list<ThreadInfo> threadInfoList;
std::mutex threadInfoListMutex;
std::condition_variable threadWaitCond;
uint64_t runningThreadNum = 0;
uint64_t handlingRequestThreadNum = 0;
std::atomic<bool> serverStopping{false};
std::atomic<bool> doServerThread{false};
std::atomic<bool> doHandleRequestThread{false};
int serverListenFd = -1;
pthread_t serverThreadTid = 0;
in_addr serverListenAddress{htonl(INADDR_LOOPBACK)};

namespace {

constexpr auto kPoolCheckInterval = std::chrono::seconds(10);
// How often the listener closes connections past their time-outs.
constexpr auto kExpiryCheckInterval = std::chrono::milliseconds(500);
// How long a waiting worker waits for a socket before it looks at retirement and the stop.
constexpr auto kWorkerWait = std::chrono::seconds(1);

// Every connection of the server; the workers wait in it and take one ready socket at a time.
ConnectionHub connectionHub;

// Wakes the listener's wait between checks when the server stops.
std::mutex serverWakeMutex;
std::condition_variable serverWakeCond;
std::chrono::steady_clock::time_point stopBegan;

// The thread that shuts down the connections still open once the stop's grace period is over.
std::mutex closerMutex;
std::condition_variable closerCond;
bool closerDone = false;
std::thread closerThread;

void closeServedConnections() {
    std::unique_lock<std::mutex> lock(closerMutex);
    if (closerCond.wait_for(lock, std::chrono::milliseconds(kStopGraceMillis), [] { return closerDone; })) {
        return;
    }
    // Repeated: a worker may have taken a connection just before it saw the stop.
    do {
        lock.unlock();
        connectionHub.shutDownAll();
        lock.lock();
    } while (!closerCond.wait_for(lock, std::chrono::milliseconds(100), [] { return closerDone; }));
}

// The signal goes to the process, not to this thread, so that main's sigwait takes it.
void requestShutdown() {
    kill(getpid(), SIGTERM);
}

// Caller holds threadInfoListMutex, so a new worker finds its record once it looks.
void createWorkers(uint32_t count, void* engine) {
    for (uint32_t i = 0; i < count; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, handleRequestThread, engine) == 0) {
            threadInfoList.push_back(ThreadInfo{thread, true, false});
            ++runningThreadNum;
        }
    }
}

// Caller holds threadInfoListMutex.
void retireIdleWorkers(uint32_t count) {
    for (ThreadInfo& info : threadInfoList) {
        if (count == 0) {
            break;
        }
        if (info.alive && !info.busy) {
            info.alive = false;
            --runningThreadNum;
            --count;
        }
    }
}

bool openListener() {
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &serverListenAddress, address, sizeof address);

    // Non-blocking: a connection that goes away between the listener's readiness and a worker's
    // accept makes that accept return instead of holding the worker (and the stop) in it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        syslog(LOG_ERR, "can't create socket: %s", strerror(errno));
        return false;
    }
    // Lets a restart bind while connections of the previous run linger; a second live
    // listener on the port is still refused.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by every connection: a client that does not read ends its connection after
    // the time-out instead of holding the worker (and the stop) in send.
    timeval sendLimit{};
    sendLimit.tv_sec = kSendTimeoutSeconds;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // A connection is accepted with its first command, which the accepting worker then runs at
    // once, instead of waking a worker for the handshake and another for the command. One that
    // sends nothing is accepted a few seconds later, and its idle time-out starts then.
    const int deferSeconds = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kServerPort);
    local.sin_addr = serverListenAddress;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        syslog(LOG_ERR, "can't bind address(%s) port(%d): %s", address, kServerPort, strerror(errno));
        close(fd);
        return false;
    }
    if (listen(fd, kListenBacklog) != 0) {
        syslog(LOG_ERR, "can't listen on address(%s) port(%d): %s", address, kServerPort, strerror(errno));
        close(fd);
        return false;
    }
    serverListenFd = fd;
    return true;
}

void markBusy(ThreadInfo& own, bool busy) {
    std::lock_guard<std::mutex> lock(threadInfoListMutex);
    own.busy = busy;
    if (busy) {
        ++handlingRequestThreadNum;
    } else if (handlingRequestThreadNum > 0) {
        --handlingRequestThreadNum;
    }
}

// Waits up to one expiry check interval; false once the server is stopping.
bool waitForNextCheck() {
    std::unique_lock<std::mutex> lock(serverWakeMutex);
    return !serverWakeCond.wait_for(lock, kExpiryCheckInterval, [] { return !doServerThread.load(); });
}

// After the stop has begun, connections still open may go on for the grace period.
void waitForConnectionsToEnd() {
    const auto graceEnd = stopBegan + std::chrono::milliseconds(kStopGraceMillis);
    while (serverStopping && !connectionHub.empty() && std::chrono::steady_clock::now() < graceEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void* serverThread(void* engine) {
    if (!openListener()) {
        requestShutdown();
        return nullptr;
    }
    if (!connectionHub.open(serverListenFd)) {
        syslog(LOG_ERR, "can't watch connections: %s", strerror(errno));
        requestShutdown();
        return nullptr;
    }
    doHandleRequestThread = true;
    {
        std::lock_guard<std::mutex> lock(threadInfoListMutex);
        createWorkers(sg_workingThreads.minimum, engine);
        if (runningThreadNum == 0) {
            syslog(LOG_ERR, "handle request thread pool init failed");
            requestShutdown();
            return nullptr;
        }
    }
    auto nextPoolCheck = std::chrono::steady_clock::now() + kPoolCheckInterval;
    while (waitForNextCheck()) {
        connectionHub.closeExpired();
        if (std::chrono::steady_clock::now() < nextPoolCheck) {
            continue;
        }
        nextPoolCheck = std::chrono::steady_clock::now() + kPoolCheckInterval;
        std::lock_guard<std::mutex> lock(threadInfoListMutex);
        const PoolAdjustment adjustment = adjustPool(runningThreadNum, handlingRequestThreadNum, sg_workingThreads);
        if (adjustment.grow > 0) {
            createWorkers(adjustment.grow, engine);
        } else if (adjustment.retire > 0) {
            retireIdleWorkers(adjustment.retire);
        }
    }
    waitForConnectionsToEnd();
    return nullptr;
}

void* handleRequestThread(void* engine) {
    // Nothing joins workers; detached, their resources go back when they end.
    pthread_detach(pthread_self());
    // Found once: the listener appends the record before it lets go of the list, and only this
    // worker removes it, so the iterator stays valid for the worker's whole life.
    std::list<ThreadInfo>::iterator own;
    {
        std::lock_guard<std::mutex> lock(threadInfoListMutex);
        const pthread_t self = pthread_self();
        own = std::find_if(threadInfoList.begin(), threadInfoList.end(),
                           [self](const ThreadInfo& info) { return pthread_equal(info.thread, self) != 0; });
        if (own == threadInfoList.end()) {
            return nullptr;
        }
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(threadInfoListMutex);
            if (!own->alive || !doHandleRequestThread) {
                break;
            }
        }
        connectionHub.serveNext(kWorkerWait, [&](int connection, const std::string& command) {
            markBusy(*own, true);
            const bool keptOpen = serveCommand(connection, command, *static_cast<VexEngine*>(engine));
            markBusy(*own, false);
            return keptOpen;
        });
    }

    std::lock_guard<std::mutex> lock(threadInfoListMutex);
    threadInfoList.erase(own);
    if (threadInfoList.empty()) {
        threadWaitCond.notify_all();
    }
    return nullptr;
}

void serverBeginStop() {
    if (serverStopping.exchange(true)) {
        return;
    }
    stopBegan = std::chrono::steady_clock::now();
    connectionHub.stopAccepting();
    try {
        closerThread = std::thread(closeServedConnections);
    } catch (const std::system_error&) {
        // Without the closer the stop still ends once every client leaves.
    }
}

void serverClose() {
    {
        std::lock_guard<std::mutex> lock(serverWakeMutex);
        doServerThread = false;
    }
    serverWakeCond.notify_all();
    if (serverThreadTid != 0 && !pthread_equal(serverThreadTid, pthread_self())) {
        pthread_join(serverThreadTid, nullptr);
        serverThreadTid = 0;
    }
    doHandleRequestThread = false;
    connectionHub.releaseWorkers();
    {
        std::unique_lock<std::mutex> lock(threadInfoListMutex);
        threadWaitCond.wait(lock, [] { return threadInfoList.empty(); });
    }
    connectionHub.closeAll();
    if (serverListenFd >= 0) {
        close(serverListenFd);
        serverListenFd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(closerMutex);
        closerDone = true;
    }
    closerCond.notify_all();
    if (closerThread.joinable()) {
        closerThread.join();
    }
}
