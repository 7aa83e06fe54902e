// vexlogviewer's start-up helpers: argument, launcher and pkill hand-offs, signal self-pipe.
#include "logviewer/app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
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
        restoreOrRaise(window);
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

int signalRunningInstance() {
    static const char* const args[] = {"-HUP", "-x", "-U", "0", "vexlogviewer", nullptr};
    return runProgram("/usr/bin/pkill", args);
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
