// The log database's size limit: measuring the used size, trimming the oldest records, backing the
// whole log up and emptying the tables.
#include <SQLiteCpp/Backup.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/string_format.h"
#include "logdb/log_records.h"
#include "vex_logs.h"

namespace {
constexpr int kWalkPageRows = 256;
constexpr int64_t kRecordOverhead = 12;  // added to each record's Size in the trim estimate

// Closes a descriptor once, on every path.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The first backup name free of `path` and its numbered forms ("name_1.sdb", "name_2.sdb", ...),
// created exclusively and without following links; -1 when none could be made. Backup names are
// local time to the second, so they repeat (the clock's fall-back hour, two backups in a second).
int createBackupFile(const std::string& path, std::string& taken) {
    constexpr int kMaxNumbered = 1000;
    const std::string ext = ".sdb";
    const bool hasExt = path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
    const std::string stem = hasExt ? path.substr(0, path.size() - ext.size()) : path;
    for (int n = 0; n <= kMaxNumbered; ++n) {
        taken = n == 0 ? path : stem + "_" + std::to_string(n) + (hasExt ? ext : "");
        const int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool syncFolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0;
}

// Copies the whole of `from` into a new backup file at `to` (or its first free numbered name, put
// in `written` once made) in the kernel, and syncs it and its folder: the copy is on the disk
// before the log is emptied. A sendfile that stops short of the end is a failure, not a loop.
bool copyFile(const std::string& from, const std::string& to, std::string& written) {
    written.clear();
    const Fd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid()) {
        return false;
    }
    std::string taken;
    const Fd target(createBackupFile(to, taken));
    if (!target.valid()) {
        return false;
    }
    written = taken;
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) {
        return false;
    }
    off_t offset = 0;
    while (offset < info.st_size) {
        const ssize_t sent =
            ::sendfile(target.get(), source.get(), &offset, static_cast<size_t>(info.st_size - offset));
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
    }
    return ::fsync(target.get()) == 0 && syncFolderOf(written);
}

// Claims the temporary backup database's name for this process: a stale file or link is removed,
// then the name is created anew, exclusively and without following links, readable by root only.
bool claimTemporaryFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid();
}

// For as long as it lives, the connection waits up to two seconds for another writer's lock: the
// backup and the clear after it meet the agent's commits as an ordinary case. Taken with the
// connection held, so no other user of it sees the longer wait.
class MaintenanceBusyTimeout {
public:
    MaintenanceBusyTimeout(SQLite::Database& db, int usual) : m_db(db), m_usual(usual) { m_db.setBusyTimeout(2000); }
    ~MaintenanceBusyTimeout() { m_db.setBusyTimeout(m_usual); }
    MaintenanceBusyTimeout(const MaintenanceBusyTimeout&) = delete;
    MaintenanceBusyTimeout& operator=(const MaintenanceBusyTimeout&) = delete;

private:
    SQLite::Database& m_db;
    int m_usual;
};

// The order in which ClearTables empties the tables.
std::vector<const CDbTableDef*> clearOrder() {
    return {CLogEventsIds::GetTableDef(), CLogAlertBase::GetTableDef(),        CLogConfigChangedBase::GetTableDef(),
            CLogJobBase::GetTableDef(),   CLogMalwareEventBase::GetTableDef(), CLogDeviceEvent::GetTableDef()};
}
}  // namespace

bool CVexLogs::IsOverLimit(uint64_t usedBytes, uint64_t limitMb) {
    if (limitMb == 0 || limitMb > (std::numeric_limits<uint64_t>::max() >> 20)) {
        return false;  // no limit, or one no file reaches
    }
    return usedBytes > (limitMb << 20);
}

void CVexLogs::ProcCheckDbSize() {
    // Runs inside SignalWritten on the worker or a writer's thread: nothing may escape it.
    // A check already running acts on the size for both; the next write measures again.
    std::unique_lock<std::mutex> running(m_sizeCheckMutex, std::try_to_lock);
    if (!running.owns_lock()) {
        return;
    }
    try {
        const uint64_t limit = maxDbSizeMb();
        if (limit == 0) {
            return;
        }
        const unsigned long used = GetDbSize(limit);
        if (used == 0 || !IsOverLimit(used, limit)) {
            return;
        }
        const std::string folder = backupFolder();
        if (!folder.empty()) {
            BackupDatabase(folder);
        } else {
            ShrinkDatabase(used, limit);
            DoVacuum();
        }
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[CVexLogs::ProcCheckDbSize] Error: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[CVexLogs::ProcCheckDbSize] Error");
    }
}

unsigned long CVexLogs::GetDbSize(unsigned long) {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    try {
        const int64_t pageSize = db->execAndGet("PRAGMA page_size").getInt64();
        const int64_t freePages = db->execAndGet("PRAGMA freelist_count").getInt64();
        const int64_t pages = db->execAndGet("PRAGMA page_count").getInt64();
        return static_cast<unsigned long>(pageSize * (pages - freePages));
    } catch (const SQLite::Exception&) {
        return 0;
    }
}

bool CVexLogs::ShrinkDatabase(unsigned long dbSize, unsigned long maxSizeMb) {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    const int64_t excess = static_cast<int64_t>(dbSize) - static_cast<int64_t>(maxSizeMb << 20);
    if (excess <= 0) {
        return false;
    }
    TVL_LOG_DEBUG("sizeDiff = " << excess);
    unsigned long lastId = 0;
    try {
        lastId = GetLastRecordIdWithTotalSize(db, static_cast<unsigned long>(excess));
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexLogs::ShrinkDatabase] Error: " << e.what());
        return false;
    }
    return lastId != 0 && RemoveRecordsPriorTo(db, lastId);
}

unsigned long CVexLogs::GetLastRecordIdWithTotalSize(std::shared_ptr<SQLite::Database>& db, unsigned long totalSize) {
    TVL_LOG_DEBUG("Start");
    if (totalSize == 0) {
        TVL_LOG_DEBUG("lastRecordId = " << 0);
        return 0;
    }
    const char* events = CLogEventsIds::GetTableDef()->GetTableName();
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    // Pages by id (keyset), oldest record first: each page is one index seek, not a rescan.
    uint64_t total = 0;
    uint64_t lastId = 0;
    uint64_t walked = 0;
    while (true) {
        SQLite::Statement page(*db, string_format("SELECT id, Size FROM %s WHERE id > %llu ORDER BY id LIMIT %d",
                                                  events, static_cast<unsigned long long>(lastId), kWalkPageRows));
        int rows = 0;
        bool covered = false;
        while (page.executeStep()) {
            ++rows;
            lastId = static_cast<uint64_t>(page.getColumn(0).getInt64());
            total += static_cast<uint64_t>(page.getColumn(1).getInt64() + kRecordOverhead);
            if (total >= totalSize) {
                covered = true;
                break;
            }
        }
        if (!covered && rows < kWalkPageRows) {
            return lastId;  // the table ran out: every record goes
        }
        walked += kWalkPageRows;
        TVL_LOG_DEBUG("offset = " << walked << " recordsSize =  " << total << " totalSize = " << totalSize);
        if (covered) {
            break;
        }
    }
    TVL_LOG_DEBUG("lastRecordId = " << lastId);
    return lastId;
}

bool CVexLogs::RemoveRecordsPriorTo(std::shared_ptr<SQLite::Database>& db, unsigned long lastId) {
    const char* events = CLogEventsIds::GetTableDef()->GetTableName();
    const unsigned long long last = lastId;
    const RemovedRowsCallback callback = m_removedRowsCallback;
    std::vector<RemovedRowsInfo> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
        try {
            if (callback) {
                for (const CDbTableDef* table : s_LogTables) {
                    if (table == CLogEventsIds::GetTableDef()) {
                        continue;
                    }
                    SQLite::Statement count(
                        *db, string_format("SELECT min(CommonTable.Id), max(CommonTable.Id), Count(*) FROM %s AS "
                                           "CommonTable, %s AS DataTable WHERE CommonTable.Id <= %llu AND "
                                           "CommonTable.Id == DataTable.Id",
                                           events, table->GetTableName(), last));
                    count.executeStep();
                    RemovedRowsInfo info;
                    info.dbName = GetDefaultDatabaseFileName();
                    info.dbTable = table->GetTableName();
                    info.firstId = static_cast<uint64_t>(count.getColumn(0).getInt64());
                    info.lastId = static_cast<uint64_t>(count.getColumn(1).getInt64());
                    info.count = static_cast<uint64_t>(count.getColumn(2).getInt64());
                    removed.push_back(info);
                }
            }
            // The child rows go with their Events rows through the foreign keys' cascade.
            SQLite::Transaction transaction(*db);
            db->exec(string_format("DELETE FROM %s WHERE id <= %llu", events, last));
            transaction.commit();
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexLogs::RemoveRecordsPriorTo] stm: "
                          << "Transaction commit error: " << e.what());
            return false;
        }
    }
    for (const RemovedRowsInfo& info : removed) {
        callback(info);
    }
    return true;
}

void CVexLogs::DoVacuum() {
    TVL_LOG_DEBUG("Before VACUUM");
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    try {
        db->exec("VACUUM;");
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexLogs::DoVacuum] Error: " << e.what());
    }
}

std::string CVexLogs::TemporaryBackupPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vexdblogs.back.sdb";
}

std::string CVexLogs::BackupFileName(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    return string_format("%d-%0d-%0d_%0d-%0d-%0d.sdb", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

bool CVexLogs::BackupDatabase(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + BackupFileName(BackupTime());
    CopiedIds copied;
    if (!backupInto(path, copied)) {
        // Emptying the log now would lose it: it stays, and the next check tries again.
        TVL_LOG_ERROR("[CVexLogs::BackupDatabase] Error: no backup in " << path << "; the log is kept");
        return false;
    }
    if (!clearTables(&copied)) {
        return true;  // the copy exists; the log was not emptied, so no clearing is recorded
    }
    CLogDbClear job(folder);
    job.UpdateComplete(0);
    InsertDeffered(job);
    return true;
}

bool CVexLogs::DoBackupDatabase(const std::string& path) {
    CopiedIds copied;
    return backupInto(path, copied);
}

bool CVexLogs::backupInto(const std::string& path, CopiedIds& copied) {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    const std::string temporary = TemporaryBackupPath();
    if (!claimTemporaryFile(temporary)) {
        TVL_LOG_ERROR("[CVexLogs::DoBackupDatabase] : error create to : " << temporary << "code error : " << errno);
        return false;
    }
    copied.clear();
    try {
        SQLite::Database copy(
            temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, 0);
        copy.exec("PRAGMA journal_mode = MEMORY;");
        copy.exec("PRAGMA locking_mode = EXCLUSIVE;");
        copy.exec("PRAGMA synchronous = OFF;");
        int step = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
            const MaintenanceBusyTimeout patient(*db, kBusyTimeoutMs);
            SQLite::Backup backup(copy, *db);
            step = backup.executeStep(-1);
        }
        if (step != SQLITE_DONE) {
            TVL_LOG_ERROR("[CVexLogs::DoBackupDatabase] : error create to : " << temporary << "code error : " << step);
            ::unlink(temporary.c_str());
            return false;
        }
        // What the copy holds, read from the copy itself: the clear deletes no record it lacks.
        for (const CDbTableDef* table : clearOrder()) {
            if (!copy.tableExists(table->GetTableName())) {
                continue;
            }
            SQLite::Statement top(copy, string_format("SELECT max(Id) FROM [%s]", table->GetTableName()));
            if (top.executeStep() && !top.getColumn(0).isNull()) {
                copied.emplace_back(table, top.getColumn(0).getInt64());
            }
        }
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexLogs::DoBackupDatabase] : execute error: " << e.what());
        ::unlink(temporary.c_str());
        return false;
    }
    std::string written;
    const bool copiedFile = copyFile(temporary, path, written);
    ::unlink(temporary.c_str());
    if (!copiedFile) {
        if (!written.empty()) {
            ::unlink(written.c_str());
        }
        TVL_LOG_ERROR("[CVexLogs::DoBackupDatabase] : error copy to : " << path);
        return false;
    }
    return true;
}

bool CVexLogs::ClearTables() {
    return clearTables(nullptr);
}

bool CVexLogs::clearTables(const CopiedIds* copied) {
    std::lock_guard<std::recursive_mutex> maintenance(m_maintenanceMutex);
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    const MaintenanceBusyTimeout patient(*db, kBusyTimeoutMs);
    // With foreign keys and triggers off each table is emptied by its own statement only.
    const ForeignKeysAndTriggersOff switchesOff(*db);
    std::unique_ptr<SQLite::Transaction> transaction;  // an uncommitted one rolls back on the way out
    try {
        transaction = std::make_unique<SQLite::Transaction>(*db, SQLite::TransactionBehavior::IMMEDIATE);
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexLogs::ClearTables] Error: " << e.what());
        return false;
    }
    bool cleared = true;
    for (const CDbTableDef* table : clearOrder()) {
        std::string sql = string_format("DELETE from %s;", table->GetTableName());
        if (copied) {
            const auto top =
                std::find_if(copied->begin(), copied->end(), [&](const auto& entry) { return entry.first == table; });
            if (top == copied->end()) {
                continue;  // the copy holds none of its rows
            }
            sql = string_format("DELETE from %s WHERE Id <= %lld;", table->GetTableName(),
                                static_cast<long long>(top->second));
        }
        cleared = ExecuteSql(sql, false) && cleared;
    }
    if (cleared) {
        try {
            transaction->commit();
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexLogs::ClearTables] stm: "
                          << "Transaction commit error: " << e.what());
            return false;
        } catch (...) {
            TVL_LOG_ERROR("[CVexLogs::ClearTables] stm: "
                          << "Transaction commit unhandled error: ");
            return false;
        }
    }
    // Refused (and logged) inside the transaction that a failed DELETE left open. After a commit a
    // failed compaction (a reader in the way) leaves the records deleted: the clear is done.
    ExecuteSql("VACUUM;", false);
    return cleared;
}
