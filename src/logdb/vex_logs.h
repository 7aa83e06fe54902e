// CVexLogs: the log database. The engine with the six log tables as its schema (and the upgrade of
// an old antivirus events table), and the size limit that trims or backs up the log.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logdb/log_tables.h"
#include "logdb/vex_sqlite_db.h"

// What one size trim removed from one child table.
struct RemovedRowsInfo {
    std::string dbName;   // "vexlogs.sdb"
    std::string dbTable;  // the child table, e.g. "AvEvents"
    uint64_t firstId = 0;
    uint64_t lastId = 0;
    uint64_t count = 0;
};

class CVexLogs : public CVexSqliteDB, public CLogTables {
public:
    using RemovedRowsCallback = std::function<void(const RemovedRowsInfo&)>;

    CVexLogs() = default;
    ~CVexLogs() override;

    const char* GetDefaultDatabaseFileName() const override { return "vexlogs.sdb"; }
    bool DoInitialize() override;
    void DoShutdown() override;
    // Creates the missing log tables, in the order of s_LogTables; an existing AvEvents table
    // without the Sha1Hash column gets it.
    bool DoCreateSchema(std::shared_ptr<SQLite::Database>& db) override;
    bool DoCheckDatabaseSchema(std::shared_ptr<SQLite::Database>& db) override;
    // Whether `db` is a log file this version reads as it stands: the six log tables, each with
    // exactly its definition's columns in order. False for a file that is no SQLite database.
    static bool HasLogTables(SQLite::Database& db);
    // The size check; nothing while the engine is closing.
    void SignalWritten() override;
    virtual int GetTopVersion() { return 1; }

    // Set before the database is opened: the size check reads it on the worker thread.
    void setRemovedRowsCallback(const RemovedRowsCallback& callback) { m_removedRowsCallback = callback; }
    // The limit in MiB; 0 (the default) means no limit.
    void setMaxDbSizeMb(uint64_t limitMb);
    uint64_t maxDbSizeMb();
    // Where a copy of the whole log goes before the size check empties it; empty (the default)
    // trims the oldest records instead.
    void setBackupFolder(const std::string& folder);
    std::string backupFolder();

    void CheckConstraints() { ProcCheckDbSize(); }
    void ProcCheckDbSize();
    // The bytes the database's pages use (free pages not counted); 0 when closed or failed.
    unsigned long GetDbSize(unsigned long unused);
    // Copies the database to `folder` under a dated name (numbered when that name is taken), made
    // durable; then deletes the records the copy holds and queues a log-clearing job. When the copy
    // fails the log is kept as it is. Records written meanwhile by another process stay.
    bool BackupDatabase(const std::string& folder);
    // Empties the six tables in one transaction, then compacts the file. True when the records
    // were deleted; a failed compaction is logged only.
    bool ClearTables();

protected:
    static bool IsOverLimit(uint64_t usedBytes, uint64_t limitMb);
    // TMPDIR (or "/tmp" when it is unset or empty) followed by "/vexdblogs.back.sdb".
    static std::string TemporaryBackupPath();
    // The backup file's name at `when`, local time, not zero-padded: "2024-3-5_7-4-9.sdb".
    static std::string BackupFileName(time_t when);
    // The moment a backup starts; a seam for tests.
    virtual time_t BackupTime() const { return std::time(nullptr); }

    bool ShrinkDatabase(unsigned long dbSize, unsigned long maxSizeMb);
    // The id up to which the oldest records' estimated sizes (Size + 12) cover `totalSize`.
    unsigned long GetLastRecordIdWithTotalSize(std::shared_ptr<SQLite::Database>& db, unsigned long totalSize);
    bool RemoveRecordsPriorTo(std::shared_ptr<SQLite::Database>& db, unsigned long lastId);
    void DoVacuum();
    // Writes a consistent copy of the database to `path`, or to the first free numbered name after
    // it ("…_1.sdb"): an existing file is never written over. Synced with its folder.
    bool DoBackupDatabase(const std::string& path);

private:
    // The largest Id each table holds in a copy; a table the copy holds no row of is absent.
    using CopiedIds = std::vector<std::pair<const CDbTableDef*, int64_t>>;
    bool backupInto(const std::string& path, CopiedIds& copied);
    // Deletes, with foreign keys and triggers off, every row of the tables, or with `copied` only
    // the rows whose Id the copy holds; then compacts the file.
    bool clearTables(const CopiedIds* copied);

    std::string m_backupFolder;
    uint64_t m_maxDbSizeMb = 0;
    RemovedRowsCallback m_removedRowsCallback;
    // One size check at a time: two acting on one measurement would back up or trim twice.
    std::mutex m_sizeCheckMutex;
};
