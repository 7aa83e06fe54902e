// Start-up of tvltcpd (background, single instance, engine, listener) and its SIGTERM shutdown.
#include "tcpd/daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tcpd/server.h"

VexEngine vexEngine;

namespace {

// Logs a start-up failure (printf-style) and ends the process with status 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(LOG_ERR, format, arguments);
    va_end(arguments);
    exit(1);
}

void readListenAddress() {
    const char* text = getenv(kListenAddressVariable);
    if (text == nullptr || *text == '\0') {
        return;
    }
    if (inet_pton(AF_INET, text, &serverListenAddress) != 1) {
        fail("invalid listen address(%.64s)", text);
    }
}

// Opens and locks the pid file and writes our id into it; the descriptor stays open so that
// the lock lasts as long as the process.
void takePidFile() {
    // O_NOFOLLOW: a link planted at the path must not redirect the root daemon's writes.
    const int fd = open(kPidFilePath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("can't open %s: %s", kPidFilePath, strerror(errno));
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            close(fd);
            fail("tvltcpd is already running");
        }
        fail("can't lock %s: %s", kPidFilePath, strerror(errno));
    }
    // The mode given to open passed through the umask.
    if (fchmod(fd, 0644) != 0) {
        syslog(LOG_ERR, "can't set the mode of %s: %s", kPidFilePath, strerror(errno));
    }
    char pid[32];
    const int length = std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, static_cast<size_t>(length), 0) != length) {
        syslog(LOG_ERR, "can't write %s: %s", kPidFilePath, strerror(errno));
    }
}

// Each connection the listener keeps is a descriptor: a soft limit of 1024 would let a few
// hundred idle clients keep new ones out, so the daemon takes all the system allows it.
void raiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

void runDaemon() {
    readListenAddress();
    if (daemon(1, 0) != 0) {
        fail("can not daemonize tvltcpd");
    }
    takePidFile();

    // SIGTERM stays blocked in every thread (all inherit this mask) and is taken below with
    // sigwait, so the shutdown runs on this thread and never inside a worker it waits for.
    // SIGINT and SIGQUIT stop the daemon the same way rather than by their default action.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigaddset(&terminate, SIGINT);
    sigaddset(&terminate, SIGQUIT);
    const int maskError = pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    if (maskError != 0) {
        fail("can't catch SIGTERM: %s", strerror(maskError));
    }

    if (vexEngine.Init() < 0) {
        vexEngine.Shutdown();
        fail("antivirus engine init failed");
    }

    raiseDescriptorLimit();
    doServerThread = true;
    const int createError = pthread_create(&serverThreadTid, nullptr, serverThread, &vexEngine);
    if (createError != 0) {
        serverThreadTid = 0;
        vexEngine.Shutdown();
        serverClose();
        fail("server init failed: %s", strerror(createError));
    }
    syslog(LOG_INFO, "starting tvltcpd");

    int signal = 0;
    while (sigwait(&terminate, &signal) != 0) {
    }

    // Walks end and, after the grace period, open connections are shut down, so the leases
    // the engine's shutdown waits for are given back within a bound. The engine goes first
    // (scans in progress finish before it is uninitialised), so that a client holding its
    // connection gets it closed at its next scan command.
    serverBeginStop();
    vexEngine.Shutdown();
    serverClose();
    syslog(LOG_INFO, "closing tvltcpd");
    exit(0);
}
