// CLogConverter: whether a log file's format version is one this viewer reads.
#pragma once

class QSqlDatabase;

class CLogConverter {
public:
    // SQLite's user_version of the file; 0 for a null connection or when it cannot be read.
    static int GetDbVersion(QSqlDatabase* db);
    static int GetTopDbVersion() { return 0; }
    static bool IsDbNewerThanApp(QSqlDatabase* db);
    static bool IsDbUpToDate(QSqlDatabase* db);
    // Nothing to convert yet: reads the version and leaves the file as it is.
    static bool ConvertDb(QSqlDatabase* db);
};
