// The prolonged transaction on its own connection and the committer thread that closes it.
#include <sqlite3.h>

#include <chrono>

#include "vex_sqlite_db.h"

namespace {
// Groups statements on a separate connection into one transaction, so that they share a commit.
// ExecuteProlonged opens the transaction on demand, and a background thread wakes periodically to
// close it. m_prolongedMutex is recursive because the methods here call one another while holding
// it. A connection must be attached before anything can be executed.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void CVexSqliteDB::AttachProlongedDatabase(std::shared_ptr<SQLite::Database> db) {
    std::lock_guard<std::recursive_mutex> lock(m_prolongedMutex);
    // Ends the old connection's transaction before the swap; otherwise m_prolongedOpen would
    // wrongly describe the new connection.
    _commitProlongedTransaction();
    m_prolongedDb = std::move(db);
}

void CVexSqliteDB::DetachProlongedDatabase() {
    AttachProlongedDatabase(nullptr);
}

bool CVexSqliteDB::StartCommitter() {
    // A thread stays joinable until it is joined, and assigning over a joinable std::thread
    // terminates the process.
    if (m_commiterThread.joinable()) {
        return false;
    }
    // Set before the thread starts, because its loop tests the flag first and would end at once.
    m_commiterRunning = true;
    m_commiterThread = std::thread(&CVexSqliteDB::commiterMain, this);
    return true;
}

void CVexSqliteDB::StopCommitter() {
    {
        // Changing the flag under the wake mutex keeps the thread from missing the notification
        // between its test and its sleep. The lock ends before the join, since the thread needs it
        // to return from its wait.
        std::lock_guard<std::mutex> lock(m_commiterWakeMutex);
        m_commiterRunning = false;
    }
    m_commiterWake.notify_all();
    if (m_commiterThread.joinable()) {
        m_commiterThread.join();
    }
}

bool CVexSqliteDB::beginProlongedTransaction() {
    std::lock_guard<std::recursive_mutex> lock(m_prolongedMutex);
    if (!m_prolongedDb || !m_prolongedDb->getHandle()) {
        m_prolongedOpen = false;
        TVL_LOG_ERROR("[CVexSqliteDB::beginProlongedTransaction]  SqLite Db not connected");
        return false;
    }
    // Later statements join the open transaction; SQLite refuses a BEGIN inside another.
    if (m_prolongedOpen) {
        return true;
    }
    try {
        m_prolongedDb->exec("BEGIN TRANSACTION");
        m_prolongedStatements = 0;
        m_prolongedBeginNs = nowNs();
        m_prolongedOpen = true;
        return true;
    } catch (...) {
        TVL_LOG_ERROR("[CVexSqliteDB::beginProlongedTransaction] failed BEGIN TRANSACTION");
        return false;
    }
}

bool CVexSqliteDB::_commitProlongedTransaction() {
    std::lock_guard<std::recursive_mutex> lock(m_prolongedMutex);
    if (!m_prolongedDb || !m_prolongedOpen) {
        return false;
    }
    bool committed = false;
    try {
        m_prolongedDb->exec("COMMIT TRANSACTION");
        committed = true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexSqliteDB::_commitProlongedTransaction] Commit failed. Error:" << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[CVexSqliteDB::_commitProlongedTransaction] Commit failed");
    }
    // A failed COMMIT can leave SQLite's transaction open; the next BEGIN would then fail for good.
    if (!committed && !sqlite3_get_autocommit(m_prolongedDb->getHandle())) {
        m_prolongedDb->tryExec("ROLLBACK TRANSACTION");
    }
    // Cleared after a failure too, so that the next statement begins a new transaction.
    m_prolongedOpen = false;
    m_prolongedStatements = 0;
    ++m_prolongedCommits;
    return committed;
}

bool CVexSqliteDB::ExecuteProlonged(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_prolongedMutex);
    if (!beginProlongedTransaction()) {
        return false;
    }
    try {
        m_prolongedDb->exec(sql);
        // Reached only on success: a statement that throws is not counted, and no commit or
        // rollback follows here.
        ++m_prolongedStatements;
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexSqliteDB::ExecuteProlonged] stm: " << sql << "; Error: " << e.what());
        return false;
    }
}

void CVexSqliteDB::commiterMain() {
    while (m_commiterRunning) {
        {
            std::unique_lock<std::mutex> lock(m_commiterWakeMutex);
            m_commiterWake.wait_for(lock, std::chrono::milliseconds(m_commiterPeriodMs),
                                    [this] { return !m_commiterRunning; });
        }
        // A stop leaves without a last commit.
        if (!m_commiterRunning) {
            break;
        }
        if (!m_prolongedOpen) {
            continue;
        }
        try {
            // Nanoseconds to milliseconds: 2500000000 gives 2500.
            const int64_t ageMs = (nowNs() - m_prolongedBeginNs) / 1000000;
            // The limits decide how the lock is taken, not whether to commit: past either one the
            // thread waits for the mutex, below both it commits only if the mutex is free now.
            if (m_prolongedStatements > m_maxTransactionStatements || ageMs > m_maxTransactionAgeMs) {
                std::lock_guard<std::recursive_mutex> lock(m_prolongedMutex);
                _commitProlongedTransaction();
            } else {
                std::unique_lock<std::recursive_mutex> lock(m_prolongedMutex, std::try_to_lock);
                if (lock.owns_lock()) {
                    try {
                        _commitProlongedTransaction();
                    } catch (...) {
                        TVL_LOG_ERROR("[CVexSqliteDB::commiterMain] _commitProlongedTransaction");
                    }
                }
            }
        } catch (...) {
            TVL_LOG_ERROR("[CVexSqliteDB::commiterMain]");
        }
    }
}
