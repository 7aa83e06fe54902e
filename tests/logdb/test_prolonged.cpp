// The prolonged transaction on its own connection and the committer thread that closes it.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "logdb/vex_logs.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::scalar;
using namespace std::chrono_literals;

namespace {

// Exercises the engine's prolonged transaction, ended by a direct commit, by the committer thread
// or by the engine's destruction. ExecuteProlonged() begins a transaction if none is open, and the
// commit count tells when one was closed. The fixture shares its connection with the engine and so
// can ask SQLite itself about the transaction, while a second connection sees only committed rows.
// The database must be attached before anything can begin.
class Prolonged : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = std::make_shared<SQLite::Database>(m_dir.file("p.sdb"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        m_db->exec("CREATE TABLE t (x INTEGER)");
        // Counting starts after the table is made, so m_begins holds only BEGIN statements run by
        // the tests.
        logdbtest::countStatements(*m_db, "BEGIN", m_begins);
    }
    // SQLite turns autocommit off between BEGIN and the end of the transaction. This is its own
    // state, independent of what the engine believes.
    bool inTransaction() { return sqlite3_get_autocommit(m_db->getHandle()) == 0; }

    TempDir m_dir;
    LogCapture m_log;
    std::shared_ptr<SQLite::Database> m_db;
    std::pair<const char*, std::atomic<int>> m_begins{nullptr, 0};
    // Declared last and so destroyed first, while the log capture and the folder still exist.
    CVexLogs m_engine;
};

TEST_F(Prolonged, WithoutConnectionNothingBegins) {
    EXPECT_FALSE(m_engine.beginProlongedTransaction());
    EXPECT_FALSE(m_engine.IsProlongedTransactionOpen());
    EXPECT_FALSE(m_engine._commitProlongedTransaction());
    EXPECT_EQ(m_engine.ProlongedCommitCount(), 0u);
    const auto errors = m_log.errors();
    // One error from the refused begin; the commit with nothing open returns false without logging
    // an error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[CVexSqliteDB::beginProlongedTransaction]  SqLite Db not connected");
}

TEST_F(Prolonged, BeginsOnceAndCommits) {
    m_engine.AttachProlongedDatabase(m_db);
    EXPECT_TRUE(m_engine.beginProlongedTransaction());
    // A second begin reports success but sends no BEGIN, which SQLite would reject inside a
    // transaction.
    EXPECT_TRUE(m_engine.beginProlongedTransaction());
    EXPECT_EQ(m_begins.second, 1);
    EXPECT_TRUE(inTransaction());
    EXPECT_TRUE(m_engine.ExecuteProlonged("INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(m_engine._commitProlongedTransaction());
    EXPECT_FALSE(inTransaction());
    EXPECT_FALSE(m_engine.IsProlongedTransactionOpen());
    EXPECT_EQ(m_engine.ProlongedCommitCount(), 1u);
    // A new connection sees the row only if it was really committed.
    EXPECT_EQ(scalar(SQLite::Database(m_dir.file("p.sdb")), "SELECT count(*) FROM t"), 1);
}

// A failed COMMIT leaves SQLite's transaction open; it must be ended, or every later BEGIN fails.
TEST_F(Prolonged, FailedCommitClosesTheTransaction) {
    m_db->exec("PRAGMA foreign_keys = ON");
    m_db->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    // A deferred key is checked at COMMIT, not at the INSERT. Child 5 without a parent therefore
    // goes in without an error and makes the commit fail.
    m_db->exec("CREATE TABLE child (pid INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
    m_engine.AttachProlongedDatabase(m_db);
    ASSERT_TRUE(m_engine.ExecuteProlonged("INSERT INTO child VALUES (5)"));
    EXPECT_FALSE(m_engine._commitProlongedTransaction());
    EXPECT_FALSE(m_engine.IsProlongedTransactionOpen());
    // The count rises for the failed commit too: it counts closed transactions, not successful
    // ones.
    EXPECT_EQ(m_engine.ProlongedCommitCount(), 1u);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::_commitProlongedTransaction] Commit failed. Error:").size(), 1u);
    EXPECT_FALSE(inTransaction());
    EXPECT_TRUE(m_engine.ExecuteProlonged("INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(m_engine._commitProlongedTransaction());
    // Child 5 was rolled back with its transaction, so the later commit does not bring it in.
    EXPECT_EQ(scalar(*m_db, "SELECT count(*) FROM child"), 0);
}

TEST_F(Prolonged, CommitterClosesAnIdleTransaction) {
    m_engine.AttachProlongedDatabase(m_db);
    ASSERT_TRUE(m_engine.StartCommitter());
    // A second start is refused while the committer runs.
    EXPECT_FALSE(m_engine.StartCommitter());
    ASSERT_TRUE(m_engine.ExecuteProlonged("INSERT INTO t VALUES (1)"));
    // The test never commits by itself, so only the committer can raise the count.
    EXPECT_TRUE(eventually([&] { return m_engine.ProlongedCommitCount() == 1; }, 10s, 2ms));
    EXPECT_FALSE(m_engine.IsProlongedTransactionOpen());
    m_engine.StopCommitter();
}

TEST_F(Prolonged, CommitterWaitsForTheWriterOnlyOnceTheTransactionIsOld) {
    m_engine.AttachProlongedDatabase(m_db);
    ASSERT_TRUE(m_engine.StartCommitter());
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        // The lock is held until the lambda returns, and ExecuteProlonged() is called under it, so
        // it must not block the thread that already owns it.
        auto lock = m_engine.LockProlonged();
        m_engine.ExecuteProlonged("INSERT INTO t VALUES (1)");
        holding = true;
        // The 20 s limit outlasts the 10 s watch below, so the writer does not let go early, yet
        // it cannot wait for ever.
        eventually([&] { return release.load(); }, 20s);
        m_engine.ExecuteProlonged("INSERT INTO t VALUES (2)");
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }, 10s, 2ms));
    // Young and locked, the committer skips its looks; past the age limit it waits for the lock.
    // Either way nothing is committed under the writer, however long it holds the transaction.
    const auto held = std::chrono::steady_clock::now();
    bool committedUnderTheWriter = false;
    eventually(
        [&] {
            // Latched: one commit seen in any sample keeps the flag true.
            committedUnderTheWriter = committedUnderTheWriter || m_engine.ProlongedCommitCount() != 0;
            // Used as a timer: the watch ends once 600 ms have passed, with a sample about every 5
            // ms.
            return std::chrono::steady_clock::now() - held > 2 * 300ms;
        },
        10s, 5ms);
    EXPECT_FALSE(committedUnderTheWriter);
    EXPECT_TRUE(m_engine.IsProlongedTransactionOpen());
    release = true;
    writer.join();
    // Both statements in the one commit that follows the writer's release.
    EXPECT_TRUE(eventually([&] { return m_engine.ProlongedCommitCount() == 1; }, 10s, 2ms));
    EXPECT_EQ(scalar(SQLite::Database(m_dir.file("p.sdb")), "SELECT count(*) FROM t"), 2);
}

TEST_F(Prolonged, DestroyingTheEngineStopsTheCommitterAndKeepsTheWrites) {
    {
        // The engine lives only in this block; the fixture's shared pointer keeps the connection
        // open for the checks after it.
        CVexLogs engine;
        engine.AttachProlongedDatabase(m_db);
        ASSERT_TRUE(engine.StartCommitter());
        {
            auto lock = engine.LockProlonged();  // keep the committer off until the end
            ASSERT_TRUE(engine.ExecuteProlonged("INSERT INTO t VALUES (9)"));
        }
    }
    // Once the lock is released, the committer may commit before the destructor does; the checks
    // hold whichever comes first.
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(scalar(SQLite::Database(m_dir.file("p.sdb")), "SELECT count(*) FROM t WHERE x = 9"), 1);
}

}  // namespace
