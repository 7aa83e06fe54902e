// The log database's schema, its upgrade, and its settings.
#include "vex_logs.h"

#include "common/string_format.h"
#include "logdb/log_malware_event.h"

namespace {
// Exact, case-sensitive name comparison.
bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement columns(db, std::string("PRAGMA table_info('") + table + "')");
    while (columns.executeStep()) {
        if (columns.getColumn(1).getString() == column) {
            return true;
        }
    }
    return false;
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

bool CVexLogs::DoCreateSchema(std::shared_ptr<SQLite::Database>& db) {
    const CDbTableDef* avEvents = CLogMalwareEventBase::GetTableDef();
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    try {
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
