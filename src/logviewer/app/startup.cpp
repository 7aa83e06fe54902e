// vexlogviewer's start-up helpers: argument, launcher hand-off, the raise of the running instance,
// signal self-pipe.
#include "logviewer/app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <string>
#include <vector>

namespace {

int g_wakePipe[2] = {-1, -1};

// What a byte in the self-pipe asks of the GUI thread.
constexpr char kRaiseByte = 1;
constexpr char kQuitByte = 2;

void onSignal(int signal) {
    const int savedErrno = errno;
    if (g_wakePipe[1] >= 0) {
        const char byte = signal == SIGHUP ? kRaiseByte : kQuitByte;
        // A full pipe already holds a wake-up; a lost quit byte behind it is the rare price of
        // never blocking in a handler.
        (void)!::write(g_wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

void restoreOrRaise(CMainWindow* window) {
    if (window->windowState() & Qt::WindowMinimized) {
        window->setWindowState(Qt::WindowActive);
    } else {
        window->raise();
    }
}

// Once for any number of pending signals: a quit ends the event loop (main then shuts the agent
// link down as after a window close); otherwise the window comes forward.
void actOnPendingSignals(CMainWindow* window) {
    bool raise = false;
    bool quit = false;
    char buffer[64];
    ssize_t count = 0;
    while ((count = ::read(g_wakePipe[0], buffer, sizeof(buffer))) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            raise = raise || buffer[i] == kRaiseByte;
            quit = quit || buffer[i] == kQuitByte;
        }
    }
    if (quit) {
        QCoreApplication::quit();
    } else if (raise) {
        // After the window system's events of this turn, which may minimise the window.
        QMetaObject::invokeMethod(
            window, [window] { restoreOrRaise(window); }, Qt::QueuedConnection);
    }
}

}  // namespace

ENLogTableType firstTabKind(int argc, char** argv) {
    if (argc != 2) {
        return LOG_TABLE_AV_EVENTS;
    }
    bool ok = false;
    const int value = QString::fromLocal8Bit(argv[1]).toInt(&ok, 10);
    return static_cast<ENLogTableType>(ok ? value : 0);
}

int runProgram(const std::string& program, const char* const* args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const char* const* arg = args; arg && *arg; ++arg) {
        argv.push_back(const_cast<char*>(*arg));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // The child gets the default SIGHUP back: ignoring it is this process's own business.
        ::signal(SIGHUP, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int signalRunningInstance(long long pid) {
    if (pid <= 0 || pid == ::getpid()) {
        return -1;
    }
    // The lock names a process of this user; one that is gone, or whose id now belongs to
    // another user's process, is left alone.
    struct stat info {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
        return -1;
    }
    return ::kill(static_cast<pid_t>(pid), SIGHUP) == 0 ? 0 : -1;
}

void SetupSignalHandler(CMainWindow& window) {
    static CMainWindow* const target = &window;
    static QSocketNotifier* notifier = nullptr;
    if (!notifier) {
        if (::pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            return;
        }
        notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read, target);
        QObject::connect(notifier, &QSocketNotifier::activated, target, [] { actOnPendingSignals(target); });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}
