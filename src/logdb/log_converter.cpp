// Format version checks of a log file.
#include "log_converter.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

// Reads the format number SQLite keeps in the file and compares it with the top version, 0.
// Version 1 is therefore newer, while 0, also returned when the query fails, is up to date.
int CLogConverter::GetDbVersion(QSqlDatabase* db) {
    if (!db) {
        return 0;
    }
    QSqlQuery query(*db);
    if (!query.exec(QStringLiteral("PRAGMA user_version;")) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

bool CLogConverter::IsDbNewerThanApp(QSqlDatabase* db) {
    return db && GetDbVersion(db) > GetTopDbVersion();
}

// A null connection is neither newer nor up to date, so callers cannot treat the two checks as
// opposites.
bool CLogConverter::IsDbUpToDate(QSqlDatabase* db) {
    return db && GetDbVersion(db) == GetTopDbVersion();
}

bool CLogConverter::ConvertDb(QSqlDatabase* db) {
    if (!db) {
        return false;
    }
    GetDbVersion(db);
    return true;
}
