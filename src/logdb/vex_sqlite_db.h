// CVexSqliteDB: the base of the system's SQLite databases. One connection to one file, its open and
// create lifecycle, plain statements, the deferred write queue drained on the engine's worker,
// typed paged queries, and a prolonged transaction closed by a background committer.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "common/logger.h"
#include "logdb/db_record.h"
#include "logdb/db_records.h"
#include "logdb/worker_thread.h"

class CVexSqliteDB {
public:
    // One deferred operation of the write queue.
    struct CQueueItem {
        enum : int {
            OP_INSERT = 1,
            OP_UPDATE = 3,
            OP_SQL = 4,  // executes m_sql; other values are never executed
        };
        int m_op = 0;
        std::unique_ptr<CDbRecord> m_record;
        std::string m_sql;

        // The statement to run; empty (the item is dropped) without a record or for an unknown op.
        std::string GetSql() const;
    };

    CVexSqliteDB();
    CVexSqliteDB(const CVexSqliteDB&) = delete;
    CVexSqliteDB& operator=(const CVexSqliteDB&) = delete;
    // Closes an open connection, draining the queue first. A subclass that overrides a hook closes
    // the database in its own destructor: the worker may call the hooks until it is stopped.
    virtual ~CVexSqliteDB();

    virtual const char* GetDefaultDatabaseFileName() const = 0;
    // Called once the file is open: starts the worker with the queue drain registered.
    virtual bool DoInitialize();
    // Called before a connection is released: stops and joins the worker.
    virtual void DoShutdown();
    // Creates the schema inside the caller's transaction; false rejects the new database.
    virtual bool DoCreateSchema(std::shared_ptr<SQLite::Database>& db) = 0;
    // Checks, and may bring up to date, the schema of an existing database.
    virtual bool DoCheckDatabaseSchema(std::shared_ptr<SQLite::Database>& db) = 0;
    virtual bool DoConvertDatabase(std::shared_ptr<SQLite::Database>& db);
    virtual bool IsSupportSqliteWalMode() const;
    // Called after committed deferred writes and at the end of every drain, and after ExecuteSql
    // when its caller asks for it. Never called with an engine lock held.
    virtual void SignalWritten();

    // Opens the file, creating an empty one (mode 0644) when it is missing; the mode of an existing
    // file is left alone. An open connection is closed first, its queue drained into its file.
    // When the file is later removed or replaced at `path` while records are queued, the drain
    // reopens `path` (making the file and its schema when none is there) and writes them there.
    bool OpenDB(const char* path);
    bool DoOpenDB(const std::string& path);
    // Opens the file and creates the schema in one transaction; closes again when that fails.
    bool CreateDB(const char* path);
    void CloseDB();
    void DoCloseDB();
    // Opens and checks the database in `folder`, or creates it (and the folder) when it is missing.
    static bool LoadDatabase(CVexSqliteDB* db, const std::string& folder);
    static bool CreateDatabaseWithBackup(CVexSqliteDB* db, const std::string& folder);
    bool ConvertDatabase();
    bool CheckDatabaseSchema();
    bool IsOpened() const { return connection() != nullptr; }

    // The install path followed by "/db/".
    static std::string GetDefaultDatabaseFolderPath();
    // `folder` (or the default folder when empty) immediately followed by the file name: a folder
    // given by the caller ends with "/".
    std::string GetDefaultDatabasePath(const std::string& folder) const;
    std::string GetOpenedDatabasePath() const { return std::string(); }

    bool ExecuteSql(const std::string& sql, bool signal);
    bool ExecuteScalar(const std::string& sql, long& value);

    // Queues an insert of a copy of `record` and wakes the worker; returns at once, from any
    // thread. A record queued while the engine is closed waits for the next open.
    template <typename T>
    void InsertDeffered(const T& record);

    // Reads the rows of T's table that match `where`, in `order`, from `offset` (only with a
    // limit), at most `limit`, handing each to `consumer` as a loaded T. The texts are placed in
    // the statement as they come: `where` is a condition the caller built for SQL (literals
    // escaped), `order`, `limit` and `offset` come from the caller's own column names and numbers.
    // True when every row was read; false when the engine is closed or the query failed (logged;
    // the rows read before stay with the consumer). A row whose Load fails is handed on as loaded.
    template <typename T>
    bool Select(CDbRecordsConsumer<T>& consumer, const std::string& where, const std::string& order,
                const std::string& limit, const std::string& offset);
    // As Select, and the statement also reads the SQL expression `extra`, handed to the consumer
    // beside each record.
    template <typename T>
    bool SelectWithExtra(CDbKeyedRecordsConsumer<T>& consumer, const std::string& extra, const std::string& where,
                         const std::string& order, const std::string& limit);
    // The number of rows of T's table that satisfy `filter`; 0 when closed or failed (logged).
    template <typename T>
    unsigned int GetTableRowCount(const std::string& filter) const;
    // Reads every row of T's table that matches `where`, in `order` (the texts as Select takes
    // them, with no limit), in one statement through a read-only connection of its own to the open
    // file: one pass over the table, and the engine's connection stays free for others meanwhile.
    // Runs on any thread. `consume(record)` returns false to stop the read. False when the engine
    // is closed or the read failed (logged).
    template <typename T, typename Consume>
    bool ReadAllSeparately(const std::string& where, const std::string& order, Consume&& consume) const;
    // The same count, told apart from a failure: false when closed or failed (logged).
    template <typename T>
    bool CountTableRows(const std::string& filter, uint64_t& count) const;

    // The prolonged transaction on its own connection, committed by the committer thread once idle,
    // older than 300 ms or longer than 10000 statements.
    void AttachProlongedDatabase(std::shared_ptr<SQLite::Database> db);  // commits a previous one first
    void DetachProlongedDatabase();                                      // commits, then drops it
    bool StartCommitter();                                               // false when it runs already
    void StopCommitter();  // ends and joins it; the destructor does so too
    // Runs `sql` inside the prolonged transaction, beginning one when none is open.
    bool ExecuteProlonged(const std::string& sql);
    // Writers that group several statements hold this lock meanwhile; the committer then commits
    // only once the transaction is over its age or size limit, and waits for the writer.
    std::unique_lock<std::recursive_mutex> LockProlonged() {
        return std::unique_lock<std::recursive_mutex>(m_prolongedMutex);
    }
    bool beginProlongedTransaction();
    // Commits; the transaction counts as closed afterwards whatever the outcome.
    bool _commitProlongedTransaction();
    bool IsProlongedTransactionOpen() const { return m_prolongedOpen; }
    uint64_t ProlongedCommitCount() const { return m_prolongedCommits; }

protected:
    // One pass of the drain on the calling thread (the worker's task). Writes the queue in
    // transactions of at most 100 statements. A statement's own fault drops that item (logged); a
    // condition of the file (busy, locked, full, read-only, I/O error) puts the batch back at the
    // front, ends the pass, and the worker tries again after a short delay. A file removed or
    // replaced at the opened path is reopened there first; while that fails, the queue keeps at
    // most m_queueBoundWithoutFile records and drops the oldest past it (logged).
    void HandleQueue();
    // The drain of a closing connection: passes until the queue is written or a few seconds have
    // gone by; what the file still refuses then is dropped, and the loss is logged.
    void DrainAtClose();
    // Appends an item at the back of the queue and wakes the worker.
    void Enqueue(std::unique_ptr<CQueueItem> item);
    size_t QueuedCount();
    // The open connection (empty while closed). Callers keep the copy while they use it.
    std::shared_ptr<SQLite::Database> connection() const { return std::atomic_load(&m_db); }
    bool IsWorkerRunning() const { return m_worker.IsRunning(); }
    // Foreign-key enforcement and triggers on the connection, together.
    static void SetForeignKeysAndTriggers(SQLite::Database& db, bool on);
    // Both switched off on `db` for as long as it lives, and on again on every way out.
    class ForeignKeysAndTriggersOff {
    public:
        explicit ForeignKeysAndTriggersOff(SQLite::Database& db) : m_db(db) { SetForeignKeysAndTriggers(m_db, false); }
        ~ForeignKeysAndTriggersOff() { SetForeignKeysAndTriggers(m_db, true); }
        ForeignKeysAndTriggersOff(const ForeignKeysAndTriggersOff&) = delete;
        ForeignKeysAndTriggersOff& operator=(const ForeignKeysAndTriggersOff&) = delete;

    private:
        SQLite::Database& m_db;
    };
    void SignalWrittenSafely(const char* where);
    // Throws when `sql` holds more than one statement: SQLite prepares the first alone and would
    // leave the rest, and with it the clauses after a caller's fragment, unread.
    static void RequireSingleStatement(SQLite::Database& db, const std::string& sql);
    // Throws when a caller's fragment opens a comment outside quoted text: "--" or "/*" would
    // hide the clauses after it (the page limit) inside one statement.
    static void RequireNoComment(const std::string& fragment);

    // Serialises every use of the shared connection that needs it alone: a transaction (queries,
    // the drain's batches, schema and maintenance work) or a single statement of another thread.
    // Recursive: maintenance runs statements through ExecuteSql while it holds it.
    mutable std::recursive_mutex m_queryMutex;
    static constexpr int kBusyTimeoutMs = 30;  // how long a statement waits for another's lock
    static constexpr size_t kQueueBoundWithoutFile = 10000;
    // How many records the queue keeps while no file at the path can be opened for writing. A
    // subclass may lower it before the first open.
    size_t m_queueBoundWithoutFile = kQueueBoundWithoutFile;
    // How long a read waits for another connection's write lock, as the viewer's Qt SQL readers of
    // the file do: a writer holds it for seconds at a time (a trim, a shell), and a read that gave
    // up sooner would show the log as empty.
    static constexpr int kReadBusyTimeoutMs = 5000;
    // The read time-out on the connection while it lives; taken under m_queryMutex.
    class ReadPatience {
    public:
        explicit ReadPatience(SQLite::Database& db) : m_db(db) { m_db.setBusyTimeout(kReadBusyTimeoutMs); }
        ~ReadPatience() { m_db.setBusyTimeout(kBusyTimeoutMs); }
        ReadPatience(const ReadPatience&) = delete;
        ReadPatience& operator=(const ReadPatience&) = delete;

    private:
        SQLite::Database& m_db;
    };
    // Runs `sql` (whose caller-given fragment is `where`) in one read transaction, handing each
    // step of the statement to `row`; a failure is logged as `failure` followed by the statement.
    template <typename Row>
    bool ReadRows(const std::string& sql, const std::string& where, const char* failure, Row&& row) const;
    std::atomic<bool> m_closing{false};
    std::recursive_mutex m_maintenanceMutex;  // taken by the subclass's maintenance

private:
    using QueueItems = std::deque<std::unique_ptr<CQueueItem>>;
    // The drain's open batch: the connection held for its transaction, and the items it executed,
    // kept until the commit so that a failed one puts them back in order.
    struct DrainBatch {
        std::unique_lock<std::recursive_mutex> connectionLock;
        QueueItems executed;
        int counted = 0;
        bool open = false;
    };
    enum class ItemOutcome { Written, Refused, FileRefused };
    enum class CommitOutcome { Committed, Lost, FileRefused };
    // The file a connection was opened on, to tell when the path has come to name another one.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t changedNs = 0;  // the inode's change time: a chmod or an attribute counts
        off_t size = 0;
        bool known = false;
        bool sameFile(const FileIdentity& other) const {
            return known && other.known && device == other.device && inode == other.inode;
        }
        bool unchanged(const FileIdentity& other) const {
            return sameFile(other) && changedNs == other.changedNs && size == other.size;
        }
    };

    void setConnection(std::shared_ptr<SQLite::Database> db) { std::atomic_store(&m_db, std::move(db)); }
    void releaseConnection();
    // A connection on `path` with the engine's open flags (plus `extraFlags`), busy time-out and
    // pragmas; throws.
    std::shared_ptr<SQLite::Database> makeConnection(const std::string& path, int extraFlags = 0);
    // The new database's pragmas and DoCreateSchema, inside the caller's transaction; throws.
    bool createSchema(std::shared_ptr<SQLite::Database>& db);
    // `path` opened again for the queue, as the open and the create did: a missing file is made,
    // an empty one gets the schema, an existing schema is checked. Empty, with `why` said, when
    // the path is a link, read-only or not a database of this engine.
    std::shared_ptr<SQLite::Database> openForWriting(const std::string& path, std::string& why);
    // Whether `path` names another file than `db` was opened on, or none (SQLite's own view of
    // the descriptor, and the device and inode seen at the open).
    bool fileMoved(SQLite::Database& db);
    // The file at `path`, or the link itself with `followLinks` false.
    static FileIdentity identityOf(const std::string& path, bool followLinks = true);
    // Under m_drainMutex: the file at the opened path in place of the moved one, or empty.
    std::shared_ptr<SQLite::Database> reopenMovedFile();
    std::unique_ptr<CQueueItem> takeFront();
    void putBackFront(QueueItems& items);
    size_t discardQueue();
    // Under m_queueMutex: moves the oldest items past the bound into `dropped` while no file can
    // be written.
    void dropPastBound(QueueItems& dropped);
    void reportDropped();

    // A pass over the queue, then SignalWritten; true when the queue ran empty.
    bool drainOnce();
    // Under m_drainMutex: the queue written to the file at the opened path.
    bool drainToFileAtPath(std::shared_ptr<SQLite::Database> db);
    bool drainPass(SQLite::Database& db);
    bool drainBatches(SQLite::Database& db, DrainBatch& batch);
    // Executes one item inside the open batch; false when the pass must end.
    bool drainItem(SQLite::Database& db, DrainBatch& batch, std::unique_ptr<CQueueItem> item, const std::string& sql);
    bool beginBatch(SQLite::Database& db, DrainBatch& batch, const std::string& sql);
    ItemOutcome executeItem(SQLite::Database& db, CQueueItem& item, const std::string& sql);
    CommitOutcome commitBatch(SQLite::Database& db, DrainBatch& batch, const char* what);
    // Ends the batch without writing it: its items, and `current` after them, go back to the front.
    void abandonBatch(SQLite::Database& db, DrainBatch& batch, std::unique_ptr<CQueueItem> current);
    void noteFileRefusal(const std::string& what, int code);
    void commiterMain();

    std::mutex m_queueMutex;
    std::deque<std::unique_ptr<CQueueItem>> m_queue;
    std::mutex m_execMutex;
    std::atomic<uint64_t> m_queueTaskBit{0};
    std::mutex m_drainMutex;
    int m_refusedPasses = 0;  // passes in a row the file refused; guarded by m_drainMutex
    std::string m_refusal;    // what the file said in the last refused pass; the same
    int m_refusalCode = 0;    // and SQLite's extended code for it; the same
    // The opened path, its file and the drain's last try to reopen it: written by the open (no
    // drain runs then) and by the drain under m_drainMutex, as are the two after them.
    std::string m_path;
    FileIdentity m_fileId;
    std::chrono::steady_clock::time_point m_lastReopen;
    // What was at the path when the last reopen failed, and how long it is left alone unchanged.
    FileIdentity m_refusedFile;
    std::chrono::milliseconds m_reopenBackoff{0};
    std::atomic<bool> m_awaitingFile{false};      // no file at the path could be opened for writing
    std::atomic<size_t> m_droppedWithoutFile{0};  // dropped meanwhile and not yet logged
    std::atomic<bool> m_destroying{false};        // the subclass's schema hooks are gone: no reopen
    CWorkerThread m_worker;
    std::shared_ptr<SQLite::Database> m_db;  // read and written with the atomic shared_ptr functions

    std::shared_ptr<SQLite::Database> m_prolongedDb;  // guarded by m_prolongedMutex
    std::recursive_mutex m_prolongedMutex;
    std::thread m_commiterThread;
    std::atomic<bool> m_commiterRunning{false};
    std::mutex m_commiterWakeMutex;
    std::condition_variable m_commiterWake;
    std::atomic<bool> m_prolongedOpen{false};
    std::atomic<int64_t> m_prolongedBeginNs{0};  // system clock, when the open transaction began
    std::atomic<uint64_t> m_prolongedStatements{0};
    std::atomic<uint64_t> m_prolongedCommits{0};
    const int64_t m_commiterPeriodMs = 100;
    const int32_t m_maxTransactionAgeMs = 300;
    const uint64_t m_maxTransactionStatements = 10000;
};

template <typename T>
void CVexSqliteDB::InsertDeffered(const T& record) {
    static_assert(std::is_base_of_v<CDbRecord, T>, "only records can be queued");
    auto item = std::make_unique<CQueueItem>();
    item->m_op = CQueueItem::OP_INSERT;
    item->m_record = std::make_unique<T>(record);
    Enqueue(std::move(item));
}

template <typename Row>
bool CVexSqliteDB::ReadRows(const std::string& sql, const std::string& where, const char* failure, Row&& row) const {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    TVL_LOG_DEBUG(sql);
    std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
    try {
        const ReadPatience patient(*db);
        // One transaction: every row of a page comes from one snapshot of the file.
        SQLite::Transaction transaction(*db);
        RequireNoComment(where);
        RequireSingleStatement(*db, sql);
        SQLite::Statement statement(*db, sql);
        while (statement.executeStep()) {
            row(statement);
        }
        statement.reset();
        transaction.commit();
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR(failure << sql << "; Error: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[CVexSqliteDB::Select] Uncatched error!!");
    }
    return false;
}

namespace vexsqlite_detail {
constexpr const char* kSelectFailed = "[CVexSqliteDB::Select] Select failed. stm: ";
inline std::string selectTail(const std::string& where, const std::string& order, const std::string& limit,
                              const std::string& offset) {
    std::string sql;
    if (!where.empty()) {
        sql += " WHERE " + where;
    }
    if (!order.empty()) {
        sql += " ORDER BY " + order;
    }
    if (!limit.empty()) {
        sql += " LIMIT " + limit;
        if (!offset.empty()) {
            sql += " OFFSET " + offset;
        }
    }
    return sql;
}
}  // namespace vexsqlite_detail

template <typename T>
bool CVexSqliteDB::Select(CDbRecordsConsumer<T>& consumer, const std::string& where, const std::string& order,
                          const std::string& limit, const std::string& offset) {
    const std::string sql =
        T::GetTableDef()->GetSelectSql() + vexsqlite_detail::selectTail(where, order, limit, offset);
    return ReadRows(sql, where, vexsqlite_detail::kSelectFailed, [&consumer](SQLite::Statement& statement) {
        T record;
        record.Load(statement);
        consumer.ConsumeRecord(record);
    });
}

template <typename T>
bool CVexSqliteDB::SelectWithExtra(CDbKeyedRecordsConsumer<T>& consumer, const std::string& extra,
                                   const std::string& where, const std::string& order, const std::string& limit) {
    const std::string sql =
        T::GetTableDef()->GetSelectSqlWith(extra) + vexsqlite_detail::selectTail(where, order, limit, std::string());
    const int extraColumn = static_cast<int>(T::GetTableDef()->GetFieldsCount());
    return ReadRows(sql, where, vexsqlite_detail::kSelectFailed,
                    [&consumer, extraColumn](SQLite::Statement& statement) {
                        T record;
                        record.Load(statement);
                        consumer.ConsumeRecord(record, statement.getColumn(extraColumn));
                    });
}

template <typename T, typename Consume>
bool CVexSqliteDB::ReadAllSeparately(const std::string& where, const std::string& order, Consume&& consume) const {
    std::string path;
    if (std::shared_ptr<SQLite::Database> db = connection()) {
        path = db->getFilename();
    }
    if (path.empty()) {
        return false;
    }
    std::string sql = T::GetTableDef()->GetSelectSql();
    if (!where.empty()) {
        sql += " WHERE " + where;
    }
    if (!order.empty()) {
        sql += " ORDER BY " + order;
    }
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        db.setBusyTimeout(kReadBusyTimeoutMs);
        RequireNoComment(where);
        RequireSingleStatement(db, sql);
        SQLite::Statement statement(db, sql);
        while (statement.executeStep()) {
            T record;
            record.Load(statement);
            if (!consume(static_cast<const T&>(record))) {
                break;
            }
        }
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexSqliteDB::ReadAllSeparately] failed. stm: " << sql << "; Error: " << e.what());
    }
    return false;
}

template <typename T>
unsigned int CVexSqliteDB::GetTableRowCount(const std::string& filter) const {
    uint64_t count = 0;
    return CountTableRows<T>(filter, count) ? static_cast<unsigned int>(count) : 0;
}

template <typename T>
bool CVexSqliteDB::CountTableRows(const std::string& filter, uint64_t& count) const {
    std::string sql = T::GetTableDef()->GetRowCountSql();
    if (!filter.empty()) {
        sql += " WHERE " + filter;
    }
    bool counted = false;
    const char* failure = "[CVexSqliteDB::GettableRowCount] Select Count(*) failed. stm: ";
    const bool read = ReadRows(sql, filter, failure, [&count, &counted](SQLite::Statement& statement) {
        count = static_cast<uint64_t>(statement.getColumn(0).getInt64());
        counted = true;
    });
    return read && counted;
}
