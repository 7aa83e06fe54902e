// The log database's schema, its upgrade, and its settings.
#include "vex_logs.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "common/string_format.h"
#include "logdb/log_malware_event.h"

namespace {
std::vector<std::string> columnsOf(SQLite::Database& db, const char* table) {
    std::vector<std::string> names;
    SQLite::Statement columns(db, std::string("PRAGMA table_info('") + table + "')");
    while (columns.executeStep()) {
        names.push_back(columns.getColumn(1).getString());
    }
    return names;
}

// Column names as SQLite compares them: without regard to ASCII case.
bool sameName(const std::string& a, const char* b) {
    return sqlite3_stricmp(a.c_str(), b) == 0;
}

// Whether an existing table has the columns of its definition, in order. The antivirus events
// table of files from before the digest column may lack that last column: the upgrade adds it.
bool hasLogColumns(SQLite::Database& db, const CDbTableDef& table, bool digestMayLack) {
    const std::vector<std::string> names = columnsOf(db, table.GetTableName());
    size_t expected = static_cast<size_t>(table.GetFieldsCount());
    if (digestMayLack && names.size() + 1 == expected &&
        sameName("Sha1Hash", table.GetFieldDef(static_cast<unsigned long>(expected - 1))->m_name)) {
        --expected;
    }
    if (names.size() != expected) {
        return false;
    }
    for (size_t i = 0; i < expected; ++i) {
        if (!sameName(names[i], table.GetFieldDef(static_cast<unsigned long>(i))->m_name)) {
            return false;
        }
    }
    return true;
}

// Exact, case-sensitive name comparison.
bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
    const std::vector<std::string> names = columnsOf(db, table);
    return std::find(names.begin(), names.end(), column) != names.end();
}
}  // namespace

CVexLogs::~CVexLogs() {
    // Stop the worker while this object is whole: it may be in the size check.
    CloseDB();
}

bool CVexLogs::DoInitialize() {
    return CVexSqliteDB::DoInitialize();
}

void CVexLogs::DoShutdown() {
    CVexSqliteDB::DoShutdown();
}

bool CVexLogs::DoCheckDatabaseSchema(std::shared_ptr<SQLite::Database>& db) {
    return DoCreateSchema(db);
}

bool CVexLogs::HasLogTables(SQLite::Database& db) {
    try {
        // An older antivirus events table without the digest column is not read as it stands: the
        // reader's select names that column.
        return std::all_of(s_LogTables.begin(), s_LogTables.end(), [&db](const CDbTableDef* table) {
            return db.tableExists(table->GetTableName()) && hasLogColumns(db, *table, false);
        });
    } catch (const SQLite::Exception&) {
        return false;  // not a database, or unreadable
    }
}

bool CVexLogs::DoCreateSchema(std::shared_ptr<SQLite::Database>& db) {
    const CDbTableDef* avEvents = CLogMalwareEventBase::GetTableDef();
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    try {
        // A table of another file or version would keep its columns (the creation texts skip it)
        // and get triggers naming columns it lacks: every later insert into it would fail.
        for (const CDbTableDef* table : s_LogTables) {
            if (db->tableExists(table->GetTableName()) && !hasLogColumns(*db, *table, table == avEvents)) {
                TVL_LOG_ERROR("[CVexLogs::DoCreateSchema] Error: the table " << table->GetTableName()
                                                                             << " does not have the log's columns");
                return false;
            }
        }
        for (const CDbTableDef* table : s_LogTables) {
            if (table != avEvents || !db->tableExists(avEvents->GetTableName())) {
                db->exec(table->GetCreateSql());
                continue;
            }
            // An AvEvents table from before the digest column: add it.
            if (hasColumn(*db, "AvEvents", "Sha1Hash")) {
                continue;
            }
            const ForeignKeysAndTriggersOff switchesOff(*db);
            SQLite::Transaction transaction(*db);
            db->exec(string_format("ALTER TABLE AvEvents ADD COLUMN %s TEXT;", "Sha1Hash"));
            transaction.commit();
        }
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexLogs::DoCreateSchema] Error: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[CVexLogs::DoCreateSchema] Error create table: ");
    }
    return false;
}

void CVexLogs::setMaxDbSizeMb(uint64_t limitMb) {
    std::lock_guard<std::recursive_mutex> lock(m_maintenanceMutex);
    m_maxDbSizeMb = limitMb;
}

uint64_t CVexLogs::maxDbSizeMb() {
    std::lock_guard<std::recursive_mutex> lock(m_maintenanceMutex);
    return m_maxDbSizeMb;
}

void CVexLogs::setBackupFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(m_maintenanceMutex);
    m_backupFolder = folder;
}

std::string CVexLogs::backupFolder() {
    std::lock_guard<std::recursive_mutex> lock(m_maintenanceMutex);
    return m_backupFolder;
}

void CVexLogs::SignalWritten() {
    if (m_closing) {
        return;
    }
    ProcCheckDbSize();
}
