// Listener, worker pool and worker loop of the TCP server.
#include "tcpd/server.h"

#include <arpa/inet.h>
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
// How long a waiting worker waits for a command before it looks at retirement and the stop.
constexpr auto kCommandWait = std::chrono::seconds(1);

// The listener's poll loop, which holds the idle connections and feeds the workers.
ConnectionHub connectionHub;

// The thread that closes served connections once the stop's grace period is over.
std::mutex closerMutex;
std::condition_variable closerCond;
bool closerDone = false;
std::thread closerThread;

void shutDownServedConnections() {
    std::lock_guard<std::mutex> lock(threadInfoListMutex);
    for (const ThreadInfo& info : threadInfoList) {
        if (info.connection >= 0) {
            // Wakes a blocked send or read; the worker then closes the socket itself.
            shutdown(info.connection, SHUT_RDWR);
        }
    }
}

void closeServedConnections() {
    std::unique_lock<std::mutex> lock(closerMutex);
    if (closerCond.wait_for(lock, std::chrono::milliseconds(kStopGraceMillis), [] { return closerDone; })) {
        return;
    }
    // Repeated: a worker may have taken a connection just before it saw the stop.
    do {
        lock.unlock();
        shutDownServedConnections();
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

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// connection: the socket now served, or -1 when the service has ended.
void markBusy(ThreadInfo& own, int connection) {
    std::lock_guard<std::mutex> lock(threadInfoListMutex);
    own.busy = connection >= 0;
    own.connection = connection;
    if (own.busy) {
        ++handlingRequestThreadNum;
    } else if (handlingRequestThreadNum > 0) {
        --handlingRequestThreadNum;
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
    connectionHub.run(kPoolCheckInterval, [engine] {
        std::lock_guard<std::mutex> lock(threadInfoListMutex);
        const PoolAdjustment adjustment = adjustPool(runningThreadNum, handlingRequestThreadNum, sg_workingThreads);
        if (adjustment.grow > 0) {
            createWorkers(adjustment.grow, engine);
        } else if (adjustment.retire > 0) {
            retireIdleWorkers(adjustment.retire);
        }
    });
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
        ReceivedCommand command;
        if (!connectionHub.takeCommand(command, kCommandWait)) {
            continue;
        }
        markBusy(*own, command.connection);
        const bool keptOpen = serveCommand(command.connection, command.bytes, *static_cast<VexEngine*>(engine));
        markBusy(*own, -1);
        if (!keptOpen) {
            close(command.connection);
        }
        connectionHub.giveBack(command.connection, keptOpen);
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
    connectionHub.beginStop(std::chrono::milliseconds(kStopGraceMillis));
    try {
        closerThread = std::thread(closeServedConnections);
    } catch (const std::system_error&) {
        // Without the closer the stop still ends once every client leaves.
    }
}

void serverClose() {
    doServerThread = false;
    connectionHub.end();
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
    connectionHub.closeUntaken();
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
