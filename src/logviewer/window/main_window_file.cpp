// CMainWindow's log file: the read-only Qt connection and the engine that the tabs page from. The
// file commands of the File menu that talk to the user or the agent start here.
#include <QDebug>

#include "logdb/logs_database.h"
#include "logdb/vex_logs.h"
#include "logviewer/window/main_window.h"

void CMainWindow::resetDatabase() {
    if (!m_logsDataBase) {
        return;
    }
    if (m_logsDataBase->isOpen()) {
        m_logsDataBase->close();
    }
    delete m_logsDataBase;
    m_logsDataBase = nullptr;
}

bool CMainWindow::attachLogFile(const QString& path) {
    resetDatabase();
    m_logsDataBase = new LogDB::CLogsDataBase();
    m_logsDataBase->setDatabaseName(path);
    m_logsDataBase->setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE;QSQLITE_OPEN_READONLY"));
    if (!m_logsDataBase->open()) {
        return false;
    }
    m_logs->OpenDB(path.toStdString().c_str());
    return true;
}
