// LogDB::CLogsDataBase: the viewer's own Qt connection to a log file, for counts, the calendar's
// days, version checks and clearing the log.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace LogDB {

class CLogsDataBase : public QSqlDatabase {
public:
    // A QSQLITE connection that is not registered under a name; the caller sets the file name and
    // the connect options, then opens it.
    CLogsDataBase();
    virtual ~CLogsDataBase();

    // Whether the file named by databaseName() is an SQLite database holding the six log tables
    // with their columns; read through a connection of its own.
    bool checkDatabaseSchema();
    bool clearTable(const QString& table);
    bool vacuum();
    // Empties every log table, compacts the file and, when every delete succeeded, records the
    // clearing as a log-clearing job "cleared by the user".
    bool clearTables();

    const QStringList& tables() const { return m_tables; }

private:
    QStringList m_tables;  // the five child tables, then their parent
};

}  // namespace LogDB
