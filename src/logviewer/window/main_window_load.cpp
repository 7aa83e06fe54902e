// CMainWindow's File > Open, the checks a log file passes before the tabs page from it, the rebuild
// of the tabs after a new file or a clearing, and File > Clear through the agent.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>

#include "common/ipc_names.h"
#include "common/logger.h"
#include "ipc/ipc_module.h"
#include "ipc/messages/ipc_common.pb.h"
#include "logdb/log_converter.h"
#include "logdb/logs_database.h"
#include "logdb/vex_logs.h"
#include "logviewer/filters/alert_filter_widget.h"
#include "logviewer/filters/antivirus_filter_widget.h"
#include "logviewer/filters/config_filter_widget.h"
#include "logviewer/filters/device_filter_widget.h"
#include "logviewer/filters/task_filter_widget.h"
#include "logviewer/window/main_window.h"

namespace {

// Takes a log file from the user's choice to rebuilt tabs, and handles clearing the logs. slt_open
// passes the path to loadDatabase, which swaps the file in after its last check, and then has
// updateViewsAfterReloadDB recreate the tabs. Clearing through the agent is asynchronous:
// slt_clear sends the request and sets m_clearPending, and either slt_onLogsDbCleared or
// clearLostItsConnection ends the wait. All the clearing outcomes rebuild the tabs the same way.
const char kBoxTitle[] = "TARVEL Guard - Suite";

// Sends `message` to the agent; true when it was written.
bool avSendMessageToAgent(google::protobuf::MessageLite* message) {
    return IPCModule::Instance()->sendMessage(message, ipc::agentIPCName) == 0;
}

}  // namespace

bool CMainWindow::loadDatabase(const QString& path) {
    const QString title = QString::fromUtf8(kBoxTitle);
    if (!QFile::exists(path)) {
        QMessageBox::critical(this, title, tr("Error! File '%1' doesn't exist.").arg(path), QMessageBox::Ok);
        return false;
    }
    const QFileInfo info(path);
    // A write-protected file is refused as well, although the connection opened below is
    // read-only.
    if (!info.isReadable() || !info.isWritable()) {
        QMessageBox::critical(this, title, tr("Error! File '%1' isn't accessible.").arg(path), QMessageBox::Ok);
        return false;
    }
    // The file is checked through a connection of its own first: the tabs go on paging the file
    // their rows came from until the new one passed every check.
    std::unique_ptr<LogDB::CLogsDataBase> owner = openLogConnection(path);
    // A borrowed pointer for the checks; owner still holds the connection, so each early return
    // below destroys it and leaves m_logsDataBase untouched.
    LogDB::CLogsDataBase* candidate = owner.get();
    if (!candidate->isOpen()) {
        QMessageBox::critical(this, title, tr("Error! File '%1' failed to open.").arg(path), QMessageBox::Ok);
        return false;
    }
    // Asked before the format question, so a file from a newer version is never offered for
    // conversion.
    if (CLogConverter::IsDbNewerThanApp(candidate)) {
        QMessageBox::warning(this, title, tr("Error! File '%1' is newer than application.").arg(path), QMessageBox::Ok);
        return false;
    }
    if (!CLogConverter::IsDbUpToDate(candidate)) {
        const auto answer = QMessageBox::question(
            this, title, tr("Log file '%1' is in old format. Would you like to convert it?").arg(path),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // No is the default button, so conversion takes a deliberate Yes. Any other answer gives
        // up the opening without an error box.
        if (answer != QMessageBox::Yes) {
            return false;
        }
        if (!CLogConverter::ConvertDb(candidate)) {
            QMessageBox::critical(this, title, tr("Error! Log file conversion failed."), QMessageBox::Ok);
            return false;
        }
    }
    // Comes after the conversion, so a converted file has to pass the same schema check as one
    // that was already up to date.
    if (!candidate->checkDatabaseSchema()) {
        QMessageBox::critical(this, title, tr("Error! Log file isn't valid."), QMessageBox::Ok);
        return false;
    }
    // From here the former connection is closed and deleted. The caller must rebuild the tabs
    // after a true result, as slt_open does.
    useLogFile(std::move(owner));
    return true;
}

void CMainWindow::updateViewsAfterReloadDB() {
    // The index and the names have to be read before clear() empties the tab widget. clear()
    // removes the pages without deleting them, so the old views still exist when the creators run.
    const int current = m_tabWidget->currentIndex();
    QStringList names;
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        names << m_tabWidget->tabText(i);
    }
    m_tabWidget->clear();
    // The tabs come back with the entire period: the period marks say so too.
    g_dateFiltStr.clear();
    markEntirePeriod();
    // Each creator discards the kind's old view and model itself.
    auto rebuild = [this](auto* panel, void (CMainWindow::*create)()) {
        if (panel) {
            panel->clear();
        }
        (this->*create)();
    };
    for (const QString& name : names) {
        if (name == antivirusEventsStr()) {
            rebuild(m_avFilter, &CMainWindow::createNewAvEventTab);
        } else if (name == alertsEventsStr()) {
            rebuild(m_alertFilter, &CMainWindow::createNewAlertTab);
        } else if (name == tasksEventsStr()) {
            rebuild(m_taskFilter, &CMainWindow::createNewTaskTab);
        } else if (name == configurationEventsStr()) {
            rebuild(m_configFilter, &CMainWindow::createNewConfigurationTab);
        } else if (name == deviceEventsStr()) {
            rebuild(m_deviceFilter, &CMainWindow::createNewDeviceTab);
        }
    }
    // The tabs return in their recorded order, so the old index points at the same kind again.
    // With no tabs it is -1, which QTabWidget ignores.
    m_tabWidget->setCurrentIndex(current);
    loadDataEventsToCalendar();
    updateStatusBar();
}

void CMainWindow::slt_open() {
    QFileDialog dialog(this);
    dialog.setNameFilter(QStringLiteral("DB Files (*.sdb)"));
    dialog.setDefaultSuffix(QStringLiteral("sdb"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QDir::homePath());
    QString path;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        path = dialog.selectedFiles().first();
    }
    // A cancelled dialog leaves the path empty, and a rejected file returns false; in both cases
    // the tabs, filters and period stay as they are.
    if (!path.isEmpty() && loadDatabase(path)) {
        updateViewsAfterReloadDB();
    }
}

void CMainWindow::slt_clear() {
    qvs_ipc::Data_ClearTableRequest request;
    request.set_dbname("vexdblogs");
    const bool sent = avSendMessageToAgent(&request);
    TVL_LOG_DEBUG("[slt_clear] result of sendMessage is " << (sent ? "OK" : "FAIL"));
    // Its answer, or the end of the connection, settles it.
    m_clearPending = m_clearPending || sent;
}

void CMainWindow::clearLostItsConnection() {
    if (!m_clearPending) {
        return;
    }
    // Reset before the box opens, because the modal box runs its own event loop and a second call
    // arriving meanwhile must find nothing pending.
    m_clearPending = false;
    QMessageBox::warning(this, QString::fromUtf8(kBoxTitle),
                         tr("The connection to the agent ended before it answered: the logs may not have been cleared."),
                         QMessageBox::Ok);
    updateViewsAfterReloadDB();
}

// The tabs are rebuilt after a failure too, so they show what the log holds now; the user's date
// filter and panel settings are dropped either way.
void CMainWindow::slt_onLogsDbCleared(bool isCleared) {
    m_clearPending = false;
    const QString title = QString::fromUtf8(kBoxTitle);
    if (isCleared) {
        QMessageBox::information(this, title, tr("Logs were successfully cleared."), QMessageBox::Ok);
    } else {
        QMessageBox::critical(this, title, tr("There was an error while logs clearing attempt."), QMessageBox::Ok);
    }
    updateViewsAfterReloadDB();
}

// Works on the viewer's own connection and reports the result at once, so neither the agent nor
// m_clearPending is involved. Without an open log file it returns silently.
void CMainWindow::slt_clearLocal() {
    if (!m_logsDataBase) {
        return;
    }
    const QString title = QString::fromUtf8(kBoxTitle);
    if (m_logsDataBase->clearTables()) {
        QMessageBox::information(this, title, tr("Logs were successfully cleared."), QMessageBox::Ok);
    } else {
        QMessageBox::critical(this, title, tr("There was an error while logs clearing attempt."), QMessageBox::Ok);
    }
    updateViewsAfterReloadDB();
}
