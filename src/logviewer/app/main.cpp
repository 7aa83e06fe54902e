// vexlogviewer: the log viewer's entry point. Start-up and shutdown in their fixed order.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include "common/language_utils.h"
#include "common/logdb_names.h"
#include "common/logger.h"
#include "common/os_utils.h"
#include "common/package_info.h"
#include "common/single_application.h"
#include "config/config.h"
#include "logviewer/app/startup.h"
#include "logviewer/link/check_agent_connection.h"
#include "logviewer/window/main_window.h"

// Keeps to one viewer instance, run as root: a start by another user hands over to the launcher
// and returns 0, and a second start signals the running instance and returns 1. Otherwise the
// configuration and language are set before the window is built, because the window's texts depend
// on them. The signal handler needs the window, so it follows it. The agent link starts only once
// the database is loaded, and it is stopped after the event loop ends.
int main(int argc, char** argv) {
    // Until the handler is installed a SIGHUP from a second start must not end this instance.
    ::signal(SIGHUP, SIG_IGN);

    if (::getuid() != 0) {
        const std::string launcher = PackageInfo::g_installPath + "/menu/tarvel-logviewer";
        runProgram(launcher, nullptr);
        return 0;
    }
    if (!OsUtils::osSupportsMITSHMFromRoot()) {
        ::setenv("QT_X11_NO_MITSHM", "1", 1);
    }

    CSingleApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    if (application.isRunning()) {
        const int result = signalRunningInstance(application.runningInstancePid());
        TVL_LOG_DEBUG("Sent SIGHUP to vexlogviewer. Result: " << result);
        return 1;
    }

    // A failed read is only logged; the start goes on.
    if (!syncobject::CSingleton<Config>::Instance()->read()) {
        TVL_LOG_ERROR("LOGVIEWER: Failed to load config.");
    }
    LanguageUtils::setLanguage(application, QStringLiteral("logviewer_"), QStringLiteral("LOGVIEWER"));
    // Read after the application object exists, because QApplication removes its own options from
    // argc and argv.
    const ENLogTableType firstTab = firstTabKind(argc, argv);

    CMainWindow window;
    SetupSignalHandler(window);
    window.show();
    CCheckAgentConnection watchdog;
    QObject::connect(&window, &CMainWindow::sig_needReconnect, &watchdog, &CCheckAgentConnection::needReconnect);

    if (window.loadDatabase(HRNLOGS_PATH)) {
        window.openDefaultTable(firstTab);
        window.loadDataEventsToCalendar();
        window.updateStatusBar();
        watchdog.startIPC();
    } else {
        window.resetDatabase();
        window.openDefaultTable(static_cast<ENLogTableType>(0));
    }

    const int result = QApplication::exec();
    watchdog.stopIPC();
    return result;
}
