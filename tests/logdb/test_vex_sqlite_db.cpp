// The SQLite engine's lifecycle on real files: open, create, load, close, paths and plain
// statements.
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>

#include "common/package_info.h"
#include "logdb/log_device_event.h"
#include "logdb/vex_sqlite_db.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::dbConfig;
using logdbtest::exists;
using logdbtest::fileMode;
using logdbtest::scalar;

namespace {

// An engine whose hooks count their calls and return results a test can set, so a test sees which
// steps opening, creating and loading reach.
class TestEngine : public CVexSqliteDB {
public:
    // Closes here because the drain run by a close still calls SignalWritten, which writes this
    // class's atomics. By the time the base destructor runs, they and the overrides are gone.
    ~TestEngine() override { CloseDB(); }

    const char* GetDefaultDatabaseFileName() const override { return "test.sdb"; }
    // The table is made before createResult is returned, so a false result leaves a real change in
    // the transaction for CreateDB to roll back.
    bool DoCreateSchema(std::shared_ptr<SQLite::Database>& db) override {
        ++createCalls;
        db->exec("CREATE TABLE t (x INTEGER)");
        return createResult;
    }
    bool DoCheckDatabaseSchema(std::shared_ptr<SQLite::Database>&) override {
        ++checkCalls;
        return checkResult;
    }
    bool DoInitialize() override {
        // Read before the base call starts the worker: a drain that finished before that call
        // returned would otherwise be counted in `before`, and the wait would miss it.
        const int before = signals;
        const bool started = CVexSqliteDB::DoInitialize();
        if (holdOpenUntilDrained) {  // keeps OpenDB here until the new worker's first drain is over
            EXPECT_TRUE(eventually([&] { return signals > before; }));
        }
        return started;
    }
    bool DoConvertDatabase(std::shared_ptr<SQLite::Database>& db) override {
        ++convertCalls;
        return CVexSqliteDB::DoConvertDatabase(db);
    }
    // Each call overwrites closingWhenSignalled, so a test reads the closing flag as it was at the
    // latest signal.
    void SignalWritten() override {
        ++signals;
        closingWhenSignalled = m_closing.load();
    }

    // Hands one statement to the engine's queue, which takes ownership of the item. It also works
    // on a closed engine, where the item waits for a later connection.
    void queueSql(const std::string& sql) {
        auto item = std::make_unique<CQueueItem>();
        item->m_op = CQueueItem::OP_SQL;
        item->m_record = std::make_unique<CLogDeviceEvent>();  // an item needs a record to run
        item->m_sql = sql;
        Enqueue(std::move(item));
    }

    using CVexSqliteDB::connection;
    using CVexSqliteDB::IsWorkerRunning;
    bool closing() const { return m_closing; }

    bool holdOpenUntilDrained = false;
    bool createResult = true;
    bool checkResult = true;
    int createCalls = 0;
    int checkCalls = 0;
    int convertCalls = 0;
    // Atomic, like closingWhenSignalled, because a drain on the worker thread writes them while
    // the test thread reads them.
    std::atomic<int> signals{0};
    std::atomic<bool> closingWhenSignalled{false};
};

// m_engine is declared last and so destroyed first: its closing drain still has the folder and the
// log capture.
class Engine : public ::testing::Test {
protected:
    TempDir m_dir;
    LogCapture m_log;
    TestEngine m_engine;
};

TEST_F(Engine, OpenInMissingFolderFailsAndStartsNoWorker) {
    EXPECT_FALSE(m_engine.OpenDB(m_dir.file("missing/test.sdb").c_str()));
    EXPECT_FALSE(m_engine.IsOpened());
    EXPECT_FALSE(m_engine.IsWorkerRunning());
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::DoOpenDB] Error: ").size(), 1u);
    // OpenDB does not make folders; LoadDatabase does.
    EXPECT_FALSE(exists(m_dir.file("missing")));
}

TEST_F(Engine, OpenCreatesAMissingFileWithMode0644WhateverTheUmask) {
    const std::string path = m_dir.file("new.sdb");
    // Under this umask a plain create with 0644 would give 0600, so finding 0644 shows the mode is
    // set regardless of it. The old mask is put back before the ASSERT, which could otherwise
    // leave the test with 077 still in force.
    const mode_t previous = ::umask(077);
    const bool opened = m_engine.OpenDB(path.c_str());
    ::umask(previous);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(m_engine.IsWorkerRunning());
    EXPECT_EQ(fileMode(path), 0644u);
    EXPECT_EQ(scalar(*m_engine.connection(), "SELECT count(*) FROM sqlite_master"), 0);  // no schema
    EXPECT_TRUE(m_log.errors().empty());
}

// The viewer opens files the user picks: opening must never widen a file's mode or follow a link
// to change another file.
TEST_F(Engine, OpenLeavesAnExistingFilesMode) {
    const std::string privateFile = m_dir.file("private.sdb");
    // The temporary connection closes at the end of the statement. Table k later proves that the
    // link opened this same file.
    SQLite::Database(privateFile, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE k (x)");
    ASSERT_EQ(::chmod(privateFile.c_str(), 0600), 0);
    ASSERT_TRUE(m_engine.OpenDB(privateFile.c_str()));
    EXPECT_EQ(fileMode(privateFile), 0600u);

    const std::string link = m_dir.file("link.sdb");
    ASSERT_EQ(::symlink(privateFile.c_str(), link.c_str()), 0);
    ASSERT_TRUE(m_engine.OpenDB(link.c_str()));
    EXPECT_EQ(fileMode(privateFile), 0600u);
    EXPECT_EQ(scalar(*m_engine.connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'k'"), 1);
}

TEST_F(Engine, OpenSwitchesForeignKeysTriggersAndPragmasOn) {
    ASSERT_TRUE(m_engine.OpenDB(m_dir.file("test.sdb").c_str()));
    SQLite::Database& db = *m_engine.connection();
    EXPECT_EQ(dbConfig(db, SQLITE_DBCONFIG_ENABLE_FKEY), 1);
    EXPECT_EQ(dbConfig(db, SQLITE_DBCONFIG_ENABLE_TRIGGER), 1);
    EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(db, "PRAGMA temp_store"), 2);  // MEMORY
    EXPECT_EQ(scalar(db, "PRAGMA page_size"), 4096);
    // The journal mode is text, so it is read as a string instead of through scalar().
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "delete");
}

TEST_F(Engine, ReopenDrainsTheOldQueueIntoTheOldFile) {
    // Queued while closed: nothing signals the drain until the next close.
    m_engine.queueSql("CREATE TABLE q (x)");
    m_engine.queueSql("INSERT INTO q VALUES (1)");
    const std::string first = m_dir.file("first.sdb");
    const std::string second = m_dir.file("second.sdb");
    ASSERT_TRUE(m_engine.OpenDB(first.c_str()));
    // Opening the second file closes the first without an explicit CloseDB. Both queued statements
    // must have run in first.sdb by then: q has its one row there, and the second file stays
    // without tables.
    ASSERT_TRUE(m_engine.OpenDB(second.c_str()));
    EXPECT_TRUE(m_engine.closingWhenSignalled);  // the closing drain ran with the flag set
    EXPECT_FALSE(m_engine.closing());            // and the new connection works normally
    EXPECT_EQ(scalar(SQLite::Database(first), "SELECT count(*) FROM q"), 1);
    EXPECT_EQ(scalar(*m_engine.connection(), "SELECT count(*) FROM sqlite_master"), 0);
}

// A write queued while the engine is closed is drained by the next worker as soon as it starts.
// That drain belongs to the new connection: it must not see the engine as closing, or the log
// database's size check skips it.
TEST_F(Engine, FirstDrainAfterReopenSeesTheEngineOpen) {
    const std::string path = m_dir.file("test.sdb");
    ASSERT_TRUE(m_engine.OpenDB(path.c_str()));
    // A close leaves the closing flag set, so the next open has to clear it before its worker
    // drains anything.
    m_engine.CloseDB();
    m_engine.queueSql("CREATE TABLE q (x)");
    // Without this wait OpenDB could return before the worker ran the queued statement, and the
    // check for q would depend on timing.
    m_engine.holdOpenUntilDrained = true;
    ASSERT_TRUE(m_engine.OpenDB(path.c_str()));
    EXPECT_EQ(scalar(*m_engine.connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'q'"), 1);
    EXPECT_FALSE(m_engine.closingWhenSignalled);
}

TEST_F(Engine, CreateRunsTheSchemaInOneTransaction) {
    const std::string path = m_dir.file("test.sdb");
    // DoCreateSchema still creates t before it reports failure, so the count of 0 below comes from
    // the rollback and not from a schema that never ran.
    m_engine.createResult = false;
    EXPECT_FALSE(m_engine.CreateDB(path.c_str()));
    EXPECT_FALSE(m_engine.IsOpened());
    EXPECT_EQ(scalar(SQLite::Database(path), "SELECT count(*) FROM sqlite_master"), 0);  // rolled back

    m_engine.createResult = true;
    // A retry on the same path runs the plain CREATE TABLE again, which works because no t was
    // left behind.
    EXPECT_TRUE(m_engine.CreateDB(path.c_str()));
    EXPECT_TRUE(m_engine.IsOpened());
    EXPECT_EQ(scalar(*m_engine.connection(), "SELECT count(*) FROM sqlite_master WHERE name = 't'"), 1);
}

TEST_F(Engine, LoadCreatesMissingFoldersAndTheDatabase) {
    EXPECT_FALSE(CVexSqliteDB::LoadDatabase(nullptr, m_dir.path()));
    // Two missing levels, to show that parents are made too. The trailing slash is needed because
    // the file name is simply appended.
    const std::string folder = m_dir.file("a/b/");
    EXPECT_TRUE(CVexSqliteDB::LoadDatabase(&m_engine, folder));
    EXPECT_EQ(m_engine.createCalls, 1);
    EXPECT_EQ(m_engine.checkCalls, 0);
    EXPECT_EQ(fileMode(m_dir.file("a/b")), 0755u);
    EXPECT_TRUE(exists(folder + "test.sdb"));

    TestEngine again;  // the file exists now: opened and checked, not created
    again.checkResult = false;
    EXPECT_FALSE(CVexSqliteDB::LoadDatabase(&again, folder));
    EXPECT_EQ(again.checkCalls, 1);
    EXPECT_EQ(again.createCalls, 0);
    // A failed check stops the load before any conversion.
    EXPECT_EQ(again.convertCalls, 0);
    EXPECT_TRUE(again.IsOpened());  // a failed check leaves it open
}

TEST_F(Engine, LoadLeavesAnExistingFoldersMode) {
    const std::string folder = m_dir.file("private");
    // 0700 differs from the 0755 that a newly made folder gets, so a chmod of an existing folder
    // would show.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_TRUE(CVexSqliteDB::LoadDatabase(&m_engine, folder + "/"));
    EXPECT_EQ(fileMode(folder), 0700u);
}

TEST_F(Engine, DefaultPaths) {
    struct Case {
        std::string folder;
        std::string path;
    };
    const Case cases[] = {
        {"", PackageInfo::g_installPath + "/db/test.sdb"},
        {"/tmp", "/tmptest.sdb"},  // the caller's folder must end with "/"
        {"/tmp/", "/tmp/test.sdb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_engine.GetDefaultDatabasePath(c.folder), c.path) << c.folder;
    }
    EXPECT_EQ(CVexSqliteDB::GetDefaultDatabaseFolderPath(), PackageInfo::g_installPath + "/db/");
    ASSERT_TRUE(m_engine.OpenDB(m_dir.file("test.sdb").c_str()));
    EXPECT_EQ(m_engine.GetOpenedDatabasePath(), "");
}

TEST_F(Engine, ExecuteSqlAndScalar) {
    long value = 7;
    EXPECT_FALSE(m_engine.ExecuteSql("CREATE TABLE x (a)", true));  // closed: no log, no signal
    EXPECT_FALSE(m_engine.ExecuteScalar("SELECT 1", value));
    EXPECT_TRUE(m_log.errors().empty());

    ASSERT_TRUE(m_engine.OpenDB(m_dir.file("test.sdb").c_str()));
    // Signals are compared with this count because opening may already have raised some.
    const int signalsAfterOpen = m_engine.signals;
    // One call runs all three statements, and the false argument keeps it from signalling.
    EXPECT_TRUE(m_engine.ExecuteSql("CREATE TABLE x (a); INSERT INTO x VALUES (5); INSERT INTO x VALUES (6);", false));
    EXPECT_EQ(m_engine.signals, signalsAfterOpen);
    EXPECT_TRUE(m_engine.ExecuteSql("INSERT INTO x VALUES (7)", true));
    EXPECT_EQ(m_engine.signals, signalsAfterOpen + 1);
    EXPECT_TRUE(m_engine.ExecuteScalar("SELECT sum(a) FROM x", value));
    // 5 + 6 + 7 from the rows above. The two failing reads further down must leave this 18 in
    // place.
    EXPECT_EQ(value, 18);

    // A failed statement raises no signal, even when one is asked for.
    EXPECT_FALSE(m_engine.ExecuteSql("INSERT INTO nothing VALUES (1)", true));
    EXPECT_EQ(m_engine.signals, signalsAfterOpen + 1);
    const auto sqlErrors = m_log.starting("[CVexSqliteDB::ExecuteSql] stm: INSERT INTO nothing VALUES (1); Error: ");
    EXPECT_EQ(sqlErrors.size(), 1u);

    EXPECT_FALSE(m_engine.ExecuteScalar("SELECT a FROM missing", value));
    EXPECT_FALSE(m_engine.ExecuteScalar("SELECT a FROM x WHERE a > 100", value));  // no row
    EXPECT_EQ(value, 18);
    // ExecuteScalar logs under the ExecuteSql label. The prefix matches the missing table and the
    // empty result, but not the successful sum.
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::ExecuteSql] stm: SELECT a FROM").size(), 2u);
}

TEST_F(Engine, ClosedEngineOperations) {
    m_engine.CloseDB();  // nothing to close
    m_engine.DoCloseDB();
    EXPECT_FALSE(m_engine.ConvertDatabase());
    EXPECT_FALSE(m_engine.CheckDatabaseSchema());
    // The closed engine refuses before it reaches either hook, so both counters stay at 0.
    EXPECT_EQ(m_engine.convertCalls + m_engine.checkCalls, 0);
    EXPECT_FALSE(CVexSqliteDB::CreateDatabaseWithBackup(&m_engine, m_dir.path()));

    ASSERT_TRUE(m_engine.OpenDB(m_dir.file("test.sdb").c_str()));
    EXPECT_TRUE(m_engine.ConvertDatabase());
    EXPECT_TRUE(m_engine.CheckDatabaseSchema());
    m_engine.CloseDB();
    EXPECT_FALSE(m_engine.IsOpened());
    EXPECT_FALSE(m_engine.IsWorkerRunning());
    // The flag outlasts the close; only a later open clears it.
    EXPECT_TRUE(m_engine.closing());
}

TEST_F(Engine, DestroyingAnOpenEngineWritesWhatIsQueued) {
    const std::string path = m_dir.file("test.sdb");
    {
        TestEngine engine;
        engine.queueSql("CREATE TABLE q (x)");
        ASSERT_TRUE(engine.OpenDB(path.c_str()));
        // Nothing waits for this insert, so it may still be queued when the scope ends, and the
        // destructor's close has to write it.
        engine.queueSql("INSERT INTO q VALUES (1)");
    }
    // One row needs both statements, run in the order they were queued: the table from before the
    // open, then the insert from after it.
    EXPECT_EQ(scalar(SQLite::Database(path), "SELECT count(*) FROM q"), 1);
}

}  // namespace
