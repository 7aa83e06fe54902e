// Shared helpers of the log database tests: a fresh log database file with the schema, and queries
// on files and connections.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logdb/db_record.h"
#include "logdb/log_tables.h"

namespace logdbtest {

// A new log database file holding the six tables, opened with foreign keys on as the engine does.
inline std::unique_ptr<SQLite::Database> createLogFile(const std::string& path) {
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA foreign_keys = ON;");
    db->exec("PRAGMA synchronous = OFF;");  // the tests check the format, not durability
    for (const CDbTableDef* table : CLogTables::s_LogTables) {
        db->exec(table->GetCreateSql());
    }
    return db;
}

inline int64_t scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}
// On a connection made for this one query.
inline int64_t scalar(SQLite::Database&& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

// Writes `record` through its table's insert text; returns the Events id its insert trigger gave it.
inline uint64_t insertRecord(SQLite::Database& db, CDbRecord& record) {
    SQLite::Statement insert(db, record.GetDbTableDef()->GetInsertSql());
    record.Save(insert, CDbRecord::OPER_FULL);
    EXPECT_EQ(insert.exec(), 1);
    return static_cast<uint64_t>(scalar(db, "SELECT max(Id) FROM Events"));
}

inline unsigned fileMode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0u;
}

// The current value of a sqlite3_db_config switch.
inline int dbConfig(SQLite::Database& db, int option) {
    int value = -1;
    sqlite3_db_config(db.getHandle(), option, -1, &value);
    return value;
}

// Counts the statements run on `db` whose text contains `needle`, for as long as `counter` lives.
inline void countStatements(SQLite::Database& db, const char* needle,
                            std::pair<const char*, std::atomic<int>>& counter) {
    counter.first = needle;
    sqlite3_trace_v2(
        db.getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            auto* count = static_cast<std::pair<const char*, std::atomic<int>>*>(context);
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql && std::strstr(sql, count->first)) {
                ++count->second;
            }
            return 0;
        },
        &counter);
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace logdbtest
