// The deferred write queue: items, and the drain that executes them in batches of 100.
#include <sqlite3.h>
#include <unistd.h>

#include <exception>

#include "vex_sqlite_db.h"

namespace {
constexpr int kBatchSize = 100;
constexpr useconds_t kBatchPauseUs = 100000;
// A BEGIN or COMMIT that fails this often ends the pass; what is left waits for the next drain.
constexpr int kMaxTransactionFailures = 3;
constexpr useconds_t kFailureBackoffUs = 20000;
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
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(item));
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

void CVexSqliteDB::putBackFront(std::deque<std::unique_ptr<CQueueItem>>& items) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    while (!items.empty()) {
        m_queue.push_front(std::move(items.back()));
        items.pop_back();
    }
}

void CVexSqliteDB::HandleQueue() {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return;
    }
    // The open transaction and its executed items, kept until the commit succeeded: a failed BEGIN
    // or COMMIT puts them back at the front, so the write order (and with it the id order) holds.
    std::unique_ptr<SQLite::Transaction> transaction;
    std::deque<std::unique_ptr<CQueueItem>> batch;
    std::unique_lock<std::recursive_mutex> connectionLock(m_queryMutex, std::defer_lock);
    int batchCount = 0;
    int failures = 0;

    auto commit = [&](const char* what) {
        bool committed = false;
        try {
            transaction->commit();
            committed = true;
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] " << what << ". Error: " << e.what());
        }
        transaction.reset();  // rolls back when the commit failed
        connectionLock.unlock();
        if (committed) {
            batch.clear();
        } else {
            ++failures;
            putBackFront(batch);
        }
        batchCount = 0;
        return committed;
    };

    while (failures < kMaxTransactionFailures) {
        std::unique_ptr<CQueueItem> item = takeFront();
        if (!item) {
            break;
        }
        const std::string sql = item->GetSql();
        if (sql.empty()) {
            continue;  // no record, or an operation that is not executed: dropped, not counted
        }
        if (!transaction) {
            connectionLock.lock();
            try {
                transaction = std::make_unique<SQLite::Transaction>(*db);
            } catch (const SQLite::Exception& e) {
                connectionLock.unlock();
                TVL_LOG_ERROR(
                    "[CVexSqliteDB::HandleQueue] [try to create transaction] stm: " << sql << "; Error: " << e.what());
                batch.push_back(std::move(item));
                putBackFront(batch);
                ++failures;
                ::usleep(kFailureBackoffUs);
                continue;
            }
        }
        try {
            SQLite::Statement statement(*db, sql);
            if (item->m_op != CQueueItem::OP_SQL) {
                item->m_record->Save(statement, CDbRecord::OPER_FULL);
            }
            const int changed = statement.exec();
            TVL_LOG_DEBUG("[CVexSqliteDB::HandleQueue] nRowsChanged: " << changed << "; exec: " << sql);
            batch.push_back(std::move(item));
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] stm: " << sql << "; Error: " << e.what());
        } catch (const std::exception& e) {
            TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] stm: " << sql << "; Error: " << e.what());
        }
        if (sqlite3_get_autocommit(db->getHandle())) {
            // The statement ended the transaction (SQLite rolls back on some errors, or its text did):
            // what ran before it is undone and runs again, in a new transaction; it is dropped.
            TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] Error: the transaction ended under stm: " << sql);
            if (!batch.empty() && !item) {
                batch.pop_back();
            }
            transaction.reset();
            connectionLock.unlock();
            putBackFront(batch);
            batchCount = 0;
            ++failures;
            continue;
        }
        if (++batchCount == kBatchSize) {
            if (commit("commit in cycle")) {
                SignalWrittenSafely("CVexSqliteDB::HandleQueue");
            }
            ::usleep(kBatchPauseUs);
        }
    }
    if (transaction) {
        commit("last commit");
    }
    if (failures >= kMaxTransactionFailures) {
        TVL_LOG_ERROR("[CVexSqliteDB::HandleQueue] Error: the transaction failed "
                      << failures << " times; " << QueuedCount() << " queued writes wait");
    }
    SignalWrittenSafely("CVexSqliteDB::HandleQueue");
}
