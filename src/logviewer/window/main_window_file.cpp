// CMainWindow's log file: the read-only Qt connection and the engine that the tabs page from. The
// file commands of the File menu that talk to the user or the agent start here.
#include <QDebug>

#include "common/logger.h"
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

std::unique_ptr<LogDB::CLogsDataBase> CMainWindow::openLogConnection(const QString& path) {
    auto connection = std::make_unique<LogDB::CLogsDataBase>();
    connection->setDatabaseName(path);
    connection->setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE;QSQLITE_OPEN_READONLY"));
    connection->open();
    return connection;
}

void CMainWindow::useLogFile(std::unique_ptr<LogDB::CLogsDataBase> connection) {
    resetDatabase();
    m_logsDataBase = connection.release();
    m_logs->OpenDB(m_logsDataBase->databaseName().toStdString().c_str());
}

bool CMainWindow::attachLogFile(const QString& path) {
    std::unique_ptr<LogDB::CLogsDataBase> candidate = openLogConnection(path);
    if (!candidate->isOpen()) {
        return false;
    }
    if (!candidate->checkDatabaseSchema()) {
        TVL_LOG_WARNING("[attachLogFile] not a log file: " << path.toStdString());
        return false;
    }
    useLogFile(std::move(candidate));
    return true;
}
