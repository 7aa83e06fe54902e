// The viewer's Qt connection to a log file and its clearing.
#include "logs_database.h"

#include <QSqlQuery>
#include <chrono>

#include "common/logdb_names.h"
#include "common/uuid.h"
#include "logdb/log_device_event.h"
#include "logdb/log_job.h"
#include "logdb/vex_logs.h"

namespace LogDB {

namespace {
// Gives the viewer a Qt SQLite connection whose clearing empties the log table by table, compacts
// the file and then adds one job row about it. The schema check reads the same file through
// SQLiteCpp instead, so it works without this connection being open. This helper supplies that
// row's start and finish times, cut to whole seconds.
qint64 wholeSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

CLogsDataBase::CLogsDataBase()
    : QSqlDatabase(QStringLiteral("QSQLITE")),
      m_tables{g_sAlertsTable,
               g_sAvEventsTable,
               g_sConfigChangesTable,
               g_sJobsTable,
               QString::fromLatin1(CLogDeviceEvent::GetTableDef()->GetTableName()),
               g_sEventsTable} {}

CLogsDataBase::~CLogsDataBase() {
    if (isOpen()) {
        close();
    }
}

bool CLogsDataBase::checkDatabaseSchema() {
    try {
        SQLite::Database file(databaseName().toStdString(), SQLite::OPEN_READONLY);
        return CVexLogs::HasLogTables(file);
    } catch (const SQLite::Exception&) {
        // A missing file ends here too, since a read-only open does not create one.
        return false;
    }
}

bool CLogsDataBase::clearTable(const QString& table) {
    QSqlQuery query(*this);
    return query.exec(QStringLiteral("DELETE FROM [%1]").arg(table));
}

bool CLogsDataBase::vacuum() {
    QSqlQuery query(*this);
    return query.exec(QStringLiteral("VACUUM"));
}

bool CLogsDataBase::clearTables() {
    const qint64 started = wholeSecondsNow();
    bool cleared = true;
    for (const QString& table : m_tables) {
        // The call stands left of && so that an earlier failure cannot short-circuit it.
        cleared = clearTable(table) && cleared;  // every table is tried
    }
    // Deleting only frees pages inside the file, so compacting comes after it.
    vacuum();
    if (!cleared) {
        return false;
    }
    const qint64 finished = wholeSecondsNow();
    const QString uid = QString::fromStdString(UUID::generate().toString());
    // Written last, or the clearing would delete it. Each arg() fills the lowest-numbered
    // placeholder left, so the calls must keep the order %1 to %6.
    const QString sql =
        QStringLiteral(
            "INSERT INTO [%1] (LogDate, JobType, CompleteDate, CompleteCode, OutParam1, Uid) VALUES (%2, %3, %4, 0, "
            "%5, '%6');")
            .arg(g_sJobsTable)
            .arg(started)
            .arg(static_cast<int>(CLogJobBase::JOB_DB_CLEAR))
            .arg(finished)
            .arg(static_cast<int>(CLogDbClear::CLEAR_BY_USER))
            .arg(uid);
    QSqlQuery query(*this);
    query.exec(sql);
    return true;
}

}  // namespace LogDB
