// vexdiagnostic: checks and repairs the product's installation as root, with a progress dialog.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/language_utils.h"
#include "common/logger.h"
#include "common/os_utils.h"
#include "common/package_info.h"
#include "common/single_application.h"
#include "config/config.h"
#include "diagnostic/command_runner.h"
#include "diagnostic/dlg_diagnostics.h"

namespace {

// Reaps every finished child. The repair commands' children carry no exit signal, so their
// statuses stay for the command runner that waits for them.
void sigchild(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (getuid() != 0) {
        // Starts the program again with root rights through the menu launcher.
        diag::runCommand({PackageInfo::g_installPath + "/menu/tarvel-diagnostics"});
        return 0;
    }
    if (!OsUtils::osSupportsMITSHMFromRoot()) {
        setenv("QT_X11_NO_MITSHM", "1", 1);
    }
    Q_INIT_RESOURCE(ksvconfig);
    CSingleApplication app(argc, argv);
    app.setStyle("fusion");
    if (app.isRunning()) {
        return 1;
    }
    if (!Config::Instance()->read()) {
        TVL_LOG_ERROR("VEXDIAGNOSTIC: Failed to load config.");
    }
    LanguageUtils::setLanguage(app, "cfg_", "VEXDIAGNOSTIC");
    (void)!chdir(PackageInfo::g_installPath.c_str());

    struct sigaction action = {};
    action.sa_handler = sigchild;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGCHLD, &action, nullptr);

    auto* dialog = new DlgDiagnostics();
    dialog->show();
    const int result = app.exec();
    delete dialog;
    return result;
}
