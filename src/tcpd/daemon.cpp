// Start-up of tvltcpd (background, single instance, engine, listener) and its SIGTERM shutdown.
#include "tcpd/daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tcpd/server.h"

VexEngine vexEngine;

namespace {

[[noreturn]] void fail(int priority, const char* text) {
    syslog(priority, "%s", text);
    exit(1);
}

void readListenAddress() {
    const char* text = getenv(kListenAddressVariable);
    if (text == nullptr || *text == '\0') {
        return;
    }
    if (inet_pton(AF_INET, text, &serverListenAddress) != 1) {
        syslog(LOG_ERR, "invalid listen address(%.64s)", text);
        exit(1);
    }
}

// Opens and locks the pid file and writes our id into it; the descriptor stays open so that
// the lock lasts as long as the process.
void takePidFile() {
    // O_NOFOLLOW: a link planted at the path must not redirect the root daemon's writes.
    const int fd = open(kPidFilePath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "can't open %s: %s", kPidFilePath, strerror(errno));
        exit(1);
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            close(fd);
            fail(LOG_ERR, "tvltcpd is already running");
        }
        syslog(LOG_ERR, "can't lock %s: %s", kPidFilePath, strerror(errno));
        exit(1);
    }
    char pid[32];
    const int length = std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, static_cast<size_t>(length), 0) != length) {
        syslog(LOG_ERR, "can't write %s: %s", kPidFilePath, strerror(errno));
    }
}

}  // namespace

void runDaemon() {
    readListenAddress();
    if (daemon(1, 0) != 0) {
        fail(LOG_ERR, "can not daemonize tvltcpd");
    }
    takePidFile();

    // SIGTERM stays blocked in every thread (all inherit this mask) and is taken below with
    // sigwait, so the shutdown runs on this thread and never inside a worker it waits for.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    const int maskError = pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    if (maskError != 0) {
        syslog(LOG_ERR, "can't catch SIGTERM: %s", strerror(maskError));
        exit(1);
    }

    if (vexEngine.Init() < 0) {
        vexEngine.Shutdown();
        fail(LOG_ERR, "antivirus engine init failed");
    }

    doServerThread = true;
    const int createError = pthread_create(&serverThreadTid, nullptr, serverThread, &vexEngine);
    if (createError != 0) {
        serverThreadTid = 0;
        vexEngine.Shutdown();
        serverClose();
        syslog(LOG_ERR, "server init failed: %s", strerror(createError));
        exit(1);
    }
    syslog(LOG_INFO, "starting tvltcpd");

    int signal = 0;
    while (sigwait(&terminate, &signal) != 0 || signal != SIGTERM) {
    }

    // The engine goes first (scans in progress finish before it is uninitialised), so that a
    // client holding its connection gets it closed at its next scan command.
    vexEngine.Shutdown();
    serverClose();
    syslog(LOG_INFO, "closing tvltcpd");
    exit(0);
}
