// The TCP server: the listener thread that keeps the worker pool, the workers, and the stop.
#pragma once

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "tcpd/pool_policy.h"

constexpr uint16_t kServerPort = 65432;
constexpr int kListenBacklog = 1024;

struct ThreadInfo {
    pthread_t thread;
    bool alive;  // cleared by the pool's shrink to retire the worker
    bool busy;   // running a command of a connection
};

extern const WorkingThreads sg_workingThreads;

// threadInfoListMutex guards the list, every record and both counters; threadWaitCond, paired
// with it, tells serverClose that the last worker has left.
extern std::list<ThreadInfo> threadInfoList;
extern std::mutex threadInfoListMutex;
extern std::condition_variable threadWaitCond;
extern uint64_t runningThreadNum;
extern uint64_t handlingRequestThreadNum;

// Every connection is in one epoll set (ConnectionHub), in which the workers wait: each takes one
// ready socket at a time and runs at most one whole command before it waits again, a second at a
// time, so it notices retirement and the stop promptly. The listener thread adjusts the pool and
// closes connections past their time-outs.

// Set once the daemon has begun to stop: no new connection is accepted and folder walks end.
extern std::atomic<bool> serverStopping;
// How long open connections may go on after the stop has begun, and the longest a send to a
// client that does not read may block.
constexpr int kStopGraceMillis = 2000;
constexpr int kSendTimeoutSeconds = 5;

extern std::atomic<bool> doServerThread;
extern std::atomic<bool> doHandleRequestThread;
extern int serverListenFd;
extern pthread_t serverThreadTid;

// The IPv4 address to listen on, set before the listener starts.
extern in_addr serverListenAddress;

// Thread bodies. The argument of both is the VexEngine that scan commands use.
void* serverThread(void* engine);
void* handleRequestThread(void* engine);

// Begins the stop: sets serverStopping, takes no new connection, and after kStopGraceMillis
// shuts down every open connection, idle or served (again and again until serverClose ends), so
// that neither an idle client nor one that does not read can hold the stop.
void serverBeginStop();

// Stops the listener and the workers and returns once every worker has left.
void serverClose();
