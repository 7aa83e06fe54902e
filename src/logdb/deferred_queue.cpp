// The deferred write queue: items, and the drain that executes them in batches of 100.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "vex_sqlite_db.h"

namespace {
constexpr int kBatchSize = 100;
constexpr useconds_t kBatchPauseUs = 100000;
// After a pass the file refused, the worker tries again this much later, new records or not.
constexpr std::chrono::milliseconds kRetryDelay{200};
// A replacement at the path that refused and has not changed is tried again at most this seldom.
constexpr std::chrono::milliseconds kMaxReopenBackoff{10000};
// The closing drain tries this long, waiting this long for a lock at each try.
constexpr std::chrono::seconds kCloseDrainTime{5};
constexpr int kCloseBusyTimeoutMs = 250;

// A condition of the file or the connection, not of the statement: the same work succeeds later.
bool isFileCondition(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
            return true;
        default:
            return false;
    }
}

// While it lives, the connection refuses to prepare statements that would end or nest the drain's
// transaction (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE): a queued raw text cannot commit or
// undo the records before it.
class TransactionControlRefused {
public:
    TransactionControlRefused(SQLite::Database& db, bool refuse) : m_handle(refuse ? db.getHandle() : nullptr) {
        if (m_handle) {
            sqlite3_set_authorizer(m_handle, &TransactionControlRefused::authorize, nullptr);
        }
    }
    ~TransactionControlRefused() {
        if (m_handle) {
            sqlite3_set_authorizer(m_handle, nullptr, nullptr);
        }
    }
    TransactionControlRefused(const TransactionControlRefused&) = delete;
    TransactionControlRefused& operator=(const TransactionControlRefused&) = delete;

private:
    static int authorize(void*, int action, const char*, const char*, const char*, const char*) {
        return action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT ? SQLITE_DENY : SQLITE_OK;
    }
    sqlite3* m_handle;
};
}  // namespace

std::string CVexSqliteDB::CQueueItem::GetSql() const {
    if (!m_record) {
        return std::string();
    }
    switch (m_op) {
        case OP_INSERT:
            return m_record->GetDbTableDef()->GetInsertSql();
        case OP_UPDATE:
            return m_record->GetDbTableDef()->GetUpdateSql();
        case OP_SQL:
            return m_sql;
        default:
            return std::string();
    }
}

void CVexSqliteDB::Enqueue(std::unique_ptr<CQueueItem> item) {
    QueueItems dropped;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(item));
        dropPastBound(dropped);
    }
    const uint64_t bit = m_queueTaskBit;
    if (bit != 0) {  // never opened: the first open's drain takes it
        m_worker.Signal(bit);
    }
}

size_t CVexSqliteDB::QueuedCount() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

std::unique_ptr<CVexSqliteDB::CQueueItem> CVexSqliteDB::takeFront() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty()) {
        return nullptr;
    }
    std::unique_ptr<CQueueItem> item = std::move(m_queue.front());
    m_queue.pop_front();
    return item;
}

void CVexSqliteDB::putBackFront(QueueItems& items) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    while (!items.empty()) {
        m_queue.push_front(std::move(items.back()));
        items.pop_back();
    }
}

void CVexSqliteDB::dropPastBound(QueueItems& dropped) {
    if (!m_awaitingFile) {
        return;
    }
    while (m_queue.size() > m_queueBoundWithoutFile) {
        dropped.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    m_droppedWithoutFile += dropped.size();
}

void CVexSqliteDB::reportDropped() {
    if (const size_t dropped = m_droppedWithoutFile.exchange(0)) {
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] Error: no file at " << m_path << " can be written; the " << dropped
                                                                       << " oldest queued records are dropped, at most "
                                                                       << m_queueBoundWithoutFile << " are kept");
    }
}

size_t CVexSqliteDB::discardQueue() {
    QueueItems discarded;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        discarded.swap(m_queue);
    }
    return discarded.size();
}

void CVexSqliteDB::HandleQueue() {
    if (connection() && !drainOnce()) {
        m_worker.SignalAfter(m_queueTaskBit, kRetryDelay);
    }
}

void CVexSqliteDB::DrainAtClose() {
    // The connection may change under the passes: a moved file is reopened.
    const auto patient = [this] {
        const std::shared_ptr<SQLite::Database> db = connection();
        if (db) {
            db->setBusyTimeout(kCloseBusyTimeoutMs);
        }
        return db != nullptr;
    };
    if (!patient()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kCloseDrainTime;
    bool drained = drainOnce();
    while (!drained && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRetryDelay);
        patient();
        drained = drainOnce();
    }
    if (const std::shared_ptr<SQLite::Database> db = connection()) {
        db->setBusyTimeout(kBusyTimeoutMs);
    }
    reportDropped();
    if (!drained) {
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] Error: the file refused the queued writes at close; "
                      << discardQueue() << " queued records are lost");
    }
}

bool CVexSqliteDB::drainOnce() {
    bool drained = false;
    {
        // The worker's retry never overlaps a drain of another thread: the order would break.
        std::lock_guard<std::mutex> draining(m_drainMutex);
        std::shared_ptr<SQLite::Database> db = connection();
        if (!db) {
            return true;  // closed meanwhile: the next open's drain takes the queue
        }
        drained = drainToFileAtPath(std::move(db));
        if (!drained) {
            // The first refusal of a run is an error; the retries that follow it are not news.
            if (m_refusedPasses++ == 0) {
                TVL_LOG_ERROR(m_refusal << "; " << QueuedCount() << " queued writes wait and are tried again");
            } else {
                TVL_LOG_DEBUG(m_refusal);
            }
        } else if (m_refusedPasses > 0) {
            TVL_LOG_INFO("[CVexSqliteDB::HandleQueue] the queued writes went in after " << m_refusedPasses
                                                                                        << " refused passes");
            m_refusedPasses = 0;
        }
        reportDropped();
    }
    SignalWrittenSafely("CVexSqliteDB::HandleQueue");
    return drained;
}

bool CVexSqliteDB::drainToFileAtPath(std::shared_ptr<SQLite::Database> db) {
    // Only with records to write: a viewer that writes nothing never makes a file at the path. A
    // file replaced while a pass wrote to it gets one more pass on its successor.
    bool moved = QueuedCount() > 0 && fileMoved(*db);
    for (int pass = 0; pass < 2; ++pass) {
        if (moved && !(db = reopenMovedFile())) {
            return false;
        }
        m_refusalCode = SQLITE_OK;
        if (drainPass(*db)) {
            m_awaitingFile = false;  // the path may name the old file again
            return true;
        }
        moved = m_refusalCode == SQLITE_READONLY_DBMOVED || fileMoved(*db);
        if (!moved) {
            return false;
        }
    }
    return false;
}

bool CVexSqliteDB::fileMoved(SQLite::Database& db) {
    int moved = 0;
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
        return true;
    }
    if (!m_fileId.known) {
        return false;  // in memory, or no file was there to see at the open
    }
    return !identityOf(m_path).sameFile(m_fileId);
}

std::shared_ptr<SQLite::Database> CVexSqliteDB::reopenMovedFile() {
    // A producer's every signal must not cost an open, and a file that refused and has not changed
    // since (a foreign one, say) is tried ever more seldom: its refusal would only repeat.
    const auto now = std::chrono::steady_clock::now();
    if (m_awaitingFile) {
        const auto since = now - m_lastReopen;
        const bool unchanged = identityOf(m_path, false).unchanged(m_refusedFile);
        if (since < kRetryDelay / 2 || (unchanged && since < m_reopenBackoff)) {
            return nullptr;
        }
        m_reopenBackoff = unchanged ? std::min(2 * m_reopenBackoff, kMaxReopenBackoff) : kRetryDelay;
    } else {
        m_reopenBackoff = kRetryDelay;
    }
    m_lastReopen = now;
    if (!m_awaitingFile) {
        TVL_LOG_WARNING("[CVexSqliteDB::HandleQueue] Warning: the database file "
                        << m_path << " was removed or replaced while open; the queued writes go to the file now there");
    }
    std::string why = "the engine is being destroyed";
    std::shared_ptr<SQLite::Database> db = m_destroying ? nullptr : openForWriting(m_path, why);
    if (!db) {
        noteFileRefusal("[CVexSqliteDB::HandleQueue] Error: cannot reopen " + m_path + ": " + why, SQLITE_CANTOPEN);
        m_refusedFile = identityOf(m_path, false);
        if (!m_awaitingFile.exchange(true)) {
            QueueItems dropped;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            dropPastBound(dropped);
        }
        return nullptr;
    }
    m_fileId = identityOf(m_path);
    setConnection(db);
    if (m_awaitingFile.exchange(false)) {
        TVL_LOG_INFO("[CVexSqliteDB::HandleQueue] " << m_path << " could be opened again");
    }
    return db;
}

void CVexSqliteDB::noteFileRefusal(const std::string& what, int code) {
    m_refusal = what;  // logged once the pass has put the batch back
    m_refusalCode = code;
}

bool CVexSqliteDB::drainPass(SQLite::Database& db) {
    DrainBatch batch;
    bool going = true;
    try {
        going = drainBatches(db, batch);
    } catch (...) {
        abandonBatch(db, batch, nullptr);  // no transaction stays open on the shared connection
        throw;
    }
    return going;
}

bool CVexSqliteDB::drainBatches(SQLite::Database& db, DrainBatch& batch) {
    bool going = true;
    while (going) {
        std::unique_ptr<CQueueItem> item = takeFront();
        if (!item) {
            break;
        }
        const std::string sql = item->GetSql();
        if (sql.empty()) {
            continue;  // no record, or an operation that is not executed: dropped, not counted
        }
        if (!batch.open && !beginBatch(db, batch, sql)) {
            abandonBatch(db, batch, std::move(item));
            going = false;
        } else {
            going = drainItem(db, batch, std::move(item), sql);
        }
    }
    if (going && batch.open) {
        going = commitBatch(db, batch, "last commit") != CommitOutcome::FileRefused;
    }
    return going;
}

bool CVexSqliteDB::drainItem(SQLite::Database& db, DrainBatch& batch, std::unique_ptr<CQueueItem> item,
                             const std::string& sql) {
    const ItemOutcome outcome = executeItem(db, *item, sql);
    if (outcome == ItemOutcome::FileRefused) {
        abandonBatch(db, batch, std::move(item));
        return false;
    }
    if (sqlite3_get_autocommit(db.getHandle())) {
        // SQLite ended the transaction under the statement (a conflict clause that rolls back):
        // what ran before it is undone and runs again in a new one; the statement is dropped.
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] Error: the transaction ended under stm: " << sql);
        abandonBatch(db, batch, nullptr);
        return true;
    }
    if (outcome == ItemOutcome::Written) {
        batch.executed.push_back(std::move(item));
    }
    if (++batch.counted < kBatchSize) {
        return true;
    }
    const CommitOutcome committed = commitBatch(db, batch, "commit in cycle");
    if (committed == CommitOutcome::FileRefused) {
        return false;
    }
    if (committed == CommitOutcome::Committed) {
        SignalWrittenSafely("CVexSqliteDB::HandleQueue");
    }
    ::usleep(kBatchPauseUs);
    return true;
}

bool CVexSqliteDB::beginBatch(SQLite::Database& db, DrainBatch& batch, const std::string& sql) {
    batch.connectionLock = std::unique_lock<std::recursive_mutex>(m_queryMutex);
    try {
        // IMMEDIATE takes the write lock now: a busy file shows here, before any statement ran.
        db.exec("BEGIN IMMEDIATE");
        batch.open = true;
    } catch (const SQLite::Exception& e) {
        batch.connectionLock.unlock();
        noteFileRefusal("[CVexSqliteDB::HandleQueue] [try to create transaction] stm: " + sql + "; Error: " + e.what(),
                        e.getExtendedErrorCode());
    }
    return batch.open;
}

CVexSqliteDB::ItemOutcome CVexSqliteDB::executeItem(SQLite::Database& db, CQueueItem& item, const std::string& sql) {
    try {
        std::optional<SQLite::Statement> statement;
        {
            const TransactionControlRefused refused(db, item.m_op == CQueueItem::OP_SQL);
            statement.emplace(db, sql);
        }
        if (item.m_op != CQueueItem::OP_SQL) {
            item.m_record->Save(*statement, CDbRecord::OPER_FULL);
        }
        const int changed = statement->exec();
        TVL_LOG_DEBUG("[CVexSqliteDB::HandleQueue] nRowsChanged: " << changed << "; exec: " << sql);
        return ItemOutcome::Written;
    } catch (const SQLite::Exception& e) {
        if (isFileCondition(e.getErrorCode())) {
            noteFileRefusal("[CVexSqliteDB::HandleQueue] stm: " + sql + "; Error: " + e.what(),
                            e.getExtendedErrorCode());
            return ItemOutcome::FileRefused;
        }
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] stm: " << sql << "; Error: " << e.what());
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] stm: " << sql << "; Error: " << e.what());
    }
    return ItemOutcome::Refused;
}

CVexSqliteDB::CommitOutcome CVexSqliteDB::commitBatch(SQLite::Database& db, DrainBatch& batch, const char* what) {
    CommitOutcome outcome = CommitOutcome::Committed;
    try {
        db.exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        const std::string line = std::string("[CVexSqliteDB::HandleQueue] ") + what + ". Error: " + e.what();
        if (isFileCondition(e.getErrorCode())) {
            outcome = CommitOutcome::FileRefused;
            noteFileRefusal(line, e.getExtendedErrorCode());
        } else {
            outcome = CommitOutcome::Lost;
            TVL_LOG_ERROR(line);
        }
    }
    if (outcome == CommitOutcome::FileRefused) {
        abandonBatch(db, batch, nullptr);
    } else {
        if (outcome == CommitOutcome::Lost && !sqlite3_get_autocommit(db.getHandle())) {
            db.tryExec("ROLLBACK");
        }
        batch.executed.clear();
        batch.open = false;
        batch.counted = 0;
        batch.connectionLock.unlock();
    }
    return outcome;
}

void CVexSqliteDB::abandonBatch(SQLite::Database& db, DrainBatch& batch, std::unique_ptr<CQueueItem> current) {
    if (batch.open && !sqlite3_get_autocommit(db.getHandle())) {
        db.tryExec("ROLLBACK");
    }
    if (batch.connectionLock.owns_lock()) {
        batch.connectionLock.unlock();
    }
    if (current) {
        batch.executed.push_back(std::move(current));
    }
    putBackFront(batch.executed);
    batch.open = false;
    batch.counted = 0;
}
