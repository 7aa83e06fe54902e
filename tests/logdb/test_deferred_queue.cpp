// The deferred write queue and the worker thread: batches, pauses and signals, what is dropped,
// what is kept when a transaction cannot begin or commit, and the worker's task bits.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "forked_process.h"
#include "logdb/log_records.h"
#include "logdb/vex_sqlite_db.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::scalar;
using namespace std::chrono_literals;

namespace {

class QueueEngine : public CVexSqliteDB {
public:
    ~QueueEngine() override { CloseDB(); }

    const char* GetDefaultDatabaseFileName() const override { return "vexlogs.sdb"; }
    bool DoCreateSchema(std::shared_ptr<SQLite::Database>& db) override {
        for (const CDbTableDef* table : CLogTables::s_LogTables) {
            db->exec(table->GetCreateSql());
        }
        return true;
    }
    bool DoCheckDatabaseSchema(std::shared_ptr<SQLite::Database>&) override { return true; }
    void SignalWritten() override {
        ++signals;
        if (throwOnSignal) {
            throw std::runtime_error("size check failed");
        }
        if (insertOnSignal.exchange(false)) {
            InsertDeffered(CLogDbClear("from the hook"));
        }
    }

    void queue(int op, std::unique_ptr<CDbRecord> record, const std::string& sql = "") {
        auto item = std::make_unique<CQueueItem>();
        item->m_op = op;
        item->m_record = std::move(record);
        item->m_sql = sql;
        Enqueue(std::move(item));
    }
    void queueJob(const std::string& name) { InsertDeffered(CLogDbClear(name)); }

    // Counts the commits of the engine's connection.
    void countCommits() {
        sqlite3_commit_hook(
            connection()->getHandle(),
            [](void* counter) {
                ++*static_cast<std::atomic<int>*>(counter);
                return 0;
            },
            &commits);
    }

    using CVexSqliteDB::connection;
    using CVexSqliteDB::HandleQueue;
    using CVexSqliteDB::QueuedCount;

    std::atomic<int> signals{0};
    std::atomic<int> commits{0};
    std::atomic<bool> throwOnSignal{false};
    std::atomic<bool> insertOnSignal{false};
};

// The tests that drain on their own thread use an engine that was never opened: what it queues
// signals no drain, so the worker stays idle and the test's drain sees the whole queue.
class DeferredQueue : public ::testing::Test {
protected:
    void SetUp() override { createFile(); }
    void createFile() {
        ::unlink(m_path.c_str());
        QueueEngine creator;
        ASSERT_TRUE(creator.CreateDB(m_path.c_str()));
    }
    QueueEngine& engine() { return *m_engine; }
    void freshEngine() { m_engine = std::make_unique<QueueEngine>(); }
    void queueJobs(int jobs) {
        for (int i = 0; i < jobs; ++i) {
            engine().queueJob("job " + std::to_string(i));
        }
    }
    void open() {
        ASSERT_TRUE(engine().OpenDB(m_path.c_str()));
        engine().countCommits();
        engine().signals = 0;
    }
    int64_t jobs() { return scalar(*engine().connection(), "SELECT count(*) FROM Jobs"); }
    std::vector<std::string> jobNames() {
        std::vector<std::string> names;
        SQLite::Statement query(*engine().connection(), "SELECT Name FROM Jobs ORDER BY Id");
        while (query.executeStep()) {
            names.push_back(query.getColumn(0).getString());
        }
        return names;
    }

    // Another process that holds the file's write lock until released; forked before open().
    std::unique_ptr<ForkedProcess> holdWriteLockInAnotherProcess() {
        auto holder = std::make_unique<ForkedProcess>([&](ForkedProcess& self) {
            // Patient: SQLite may answer our COMMIT busy while the engine retries its BEGIN IMMEDIATE.
            SQLite::Database db(m_path, SQLite::OPEN_READWRITE, kHelperBusyTimeoutMs);
            db.exec("BEGIN IMMEDIATE");
            self.ready();
            self.awaitRelease();
            db.exec("COMMIT");
            return 0;
        });
        EXPECT_TRUE(holder->awaitReady());
        return holder;
    }

    static constexpr int kHelperBusyTimeoutMs = 10000;  // the other process's connections wait this long

    TempDir m_dir;
    const std::string m_path = m_dir.file("vexlogs.sdb");
    LogCapture m_log;
    std::unique_ptr<QueueEngine> m_engine = std::make_unique<QueueEngine>();
};

TEST_F(DeferredQueue, EmptyDrainSignalsOnceWhenOpenAndNeverWhenClosed) {
    engine().HandleQueue();  // closed
    EXPECT_EQ(engine().signals, 0);
    open();
    engine().HandleQueue();
    EXPECT_EQ(engine().signals, 1);
    EXPECT_EQ(engine().commits, 0);
}

TEST_F(DeferredQueue, BatchesOfAHundredWithAPauseAfterEach) {
    struct Case {
        int queued;
        int commits;
        int signals;
    };
    for (const Case c : {Case{1, 1, 1}, Case{100, 1, 2}, Case{250, 3, 3}}) {
        SCOPED_TRACE(c.queued);
        freshEngine();
        queueJobs(c.queued);
        open();
        const int64_t before = jobs();
        const auto start = std::chrono::steady_clock::now();
        engine().HandleQueue();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(jobs() - before, c.queued);
        EXPECT_EQ(engine().commits, c.commits);
        EXPECT_EQ(engine().signals, c.signals);
        EXPECT_GE(elapsed, (c.queued / 100) * 100ms);  // a pause after every full batch
    }
}

TEST_F(DeferredQueue, FailingStatementIsDroppedAndItsBatchCommits) {
    engine().queueJob("first");
    engine().queue(CVexSqliteDB::CQueueItem::OP_SQL, std::make_unique<CLogDbClear>(),
                   "INSERT INTO Jobs (Uid) VALUES (NULL)");  // Uid is NOT NULL
    engine().queueJob("last");
    open();
    engine().HandleQueue();
    EXPECT_EQ(jobNames(), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(engine().commits, 1);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::HandleQueue] stm: INSERT INTO Jobs (Uid) VALUES (NULL); Error: ").size(),
              1u);
    EXPECT_EQ(engine().QueuedCount(), 0u);
}

TEST_F(DeferredQueue, ItemsWithoutRecordOrKnownOperationAreDroppedUncounted) {
    queueJobs(99);
    engine().queue(CVexSqliteDB::CQueueItem::OP_INSERT, nullptr);
    engine().queue(2, std::make_unique<CLogDbClear>("op 2"));
    open();
    engine().HandleQueue();
    EXPECT_EQ(jobs(), 99);
    EXPECT_EQ(engine().commits, 1);  // 101 counted items would have made a full batch
    EXPECT_EQ(engine().signals, 1);
    EXPECT_EQ(engine().QueuedCount(), 0u);
    EXPECT_TRUE(m_log.errors().empty());
}

TEST_F(DeferredQueue, UpdateAndRawItems) {
    open();
    engine().queueJob("job");
    ASSERT_TRUE(eventually([&] { return jobs() == 1; }, 10s, 2ms));
    CLogJobBase stored;
    SQLite::Statement select(*engine().connection(), CLogJobBase::GetTableDef()->GetSelectSql());
    ASSERT_TRUE(select.executeStep());
    stored.Load(select);
    select.reset();
    stored.UpdateName("renamed");
    engine().queue(CVexSqliteDB::CQueueItem::OP_UPDATE, std::make_unique<CLogJobBase>(stored));
    engine().queue(CVexSqliteDB::CQueueItem::OP_SQL, std::make_unique<CLogJobBase>(), "UPDATE Jobs SET OutParam2 = 42");
    ASSERT_TRUE(eventually(
        [&] {
            return scalar(*engine().connection(),
                          "SELECT count(*) FROM Jobs WHERE Name = 'renamed' AND OutParam2 = 42") == 1;
        },
        10s, 2ms));
}

TEST_F(DeferredQueue, RecordQueuedWhileClosedIsWrittenAtTheFirstSignalOrTheClose) {
    queueJobs(1);
    open();
    EXPECT_EQ(jobs(), 0);  // nothing signalled the drain yet
    engine().queueJob("signal");
    EXPECT_TRUE(eventually([&] { return jobs() == 2; }, 10s, 2ms));

    freshEngine();
    queueJobs(1);
    open();
    engine().CloseDB();
    EXPECT_EQ(scalar(SQLite::Database(m_path), "SELECT count(*) FROM Jobs"), 3);

    // Queued while closed after a first open: the signal waits, and the next open's worker drains.
    queueJobs(1);
    open();
    EXPECT_TRUE(eventually([&] { return jobs() == 4; }, 10s, 2ms));
}

// Another transaction open on the shared connection makes BEGIN fail: the drain must neither spin
// nor lose or reorder the queue, and says so once.
TEST_F(DeferredQueue, FailingBeginKeepsTheQueueInOrderAndEndsThePass) {
    queueJobs(3);
    open();
    engine().connection()->exec("BEGIN");
    engine().HandleQueue();
    EXPECT_EQ(engine().QueuedCount(), 3u);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::HandleQueue] [try to create transaction] stm: ").size(), 1u);
    EXPECT_EQ(m_log.count("; 3 queued writes wait and are tried again"), 1u);
    EXPECT_EQ(engine().signals, 1);
    engine().connection()->exec("ROLLBACK");
    engine().HandleQueue();
    EXPECT_EQ(jobNames(), (std::vector<std::string>{"job 0", "job 1", "job 2"}));
}

// A reader in another connection (the viewer's own) holds its lock past the busy time-out: the
// commit fails, and the batch must come back instead of being lost.
TEST_F(DeferredQueue, FailingCommitPutsTheBatchBack) {
    queueJobs(150);
    open();
    SQLite::Database reader(m_path, SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM Jobs"), 0);  // holds its shared lock until the end
    engine().HandleQueue();
    EXPECT_EQ(engine().QueuedCount(), 150u);
    EXPECT_EQ(engine().commits, 0);
    EXPECT_FALSE(m_log.starting("[CVexSqliteDB::HandleQueue] commit in cycle. Error: ").empty());
    reader.exec("COMMIT");
    engine().HandleQueue();
    EXPECT_EQ(engine().QueuedCount(), 0u);
    const std::vector<std::string> names = jobNames();
    ASSERT_EQ(names.size(), 150u);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], "job " + std::to_string(i));
    }
}

// A queued raw text that would commit, undo or nest the drain's transaction is refused, so the
// records around it are written once each; a conflict clause that rolls the transaction back
// drops only its own statement.
TEST_F(DeferredQueue, QueuedTransactionControlIsRefusedAndNothingIsWrittenTwice) {
    struct Case {
        const char* sql;
        const char* logged;
    };
    for (const Case c : {Case{"COMMIT", "[CVexSqliteDB::HandleQueue] stm: COMMIT; Error: not authorized"},
                         Case{"ROLLBACK", "[CVexSqliteDB::HandleQueue] stm: ROLLBACK; Error: not authorized"},
                         Case{"BEGIN", "[CVexSqliteDB::HandleQueue] stm: BEGIN; Error: not authorized"},
                         Case{"SAVEPOINT s", "[CVexSqliteDB::HandleQueue] stm: SAVEPOINT s; Error: not authorized"},
                         Case{"INSERT OR ROLLBACK INTO Jobs (Uid) VALUES (NULL)",
                              "[CVexSqliteDB::HandleQueue] Error: the transaction ended under stm: INSERT OR "
                              "ROLLBACK"}}) {
        SCOPED_TRACE(c.sql);
        createFile();
        m_log.clear();
        freshEngine();
        engine().queueJob("a");
        engine().queueJob("b");
        engine().queue(CVexSqliteDB::CQueueItem::OP_SQL, std::make_unique<CLogDbClear>(), c.sql);
        engine().queueJob("c");
        open();
        engine().HandleQueue();
        EXPECT_EQ(jobNames(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(m_log.starting(c.logged).size(), 1u);
        EXPECT_EQ(engine().QueuedCount(), 0u);
        engine().CloseDB();
    }
}

// Another process (the agent) holds the file's write lock past the busy time-out while records are
// queued: nothing is dropped, the drain tries again on its own once the lock is gone, and the
// records keep their order.
TEST_F(DeferredQueue, WriteLockOfAnotherProcessDelaysTheDrainAndLosesNothing) {
    const std::unique_ptr<ForkedProcess> writer = holdWriteLockInAnotherProcess();
    open();
    queueJobs(150);  // the last signal is the last chance but for the retry
    ASSERT_TRUE(eventually(
        [&] { return !m_log.starting("[CVexSqliteDB::HandleQueue] [try to create transaction] stm: ").empty(); }, 10s,
        2ms));
    EXPECT_EQ(scalar(SQLite::Database(m_path), "SELECT count(*) FROM Jobs"), 0);
    writer->release();
    EXPECT_EQ(writer->wait(), 0);
    ASSERT_TRUE(eventually([&] { return jobs() == 150; }, 10s, 5ms));
    const std::vector<std::string> names = jobNames();
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], "job " + std::to_string(i));
    }
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::HandleQueue] [try to create transaction] stm: ").size(), 1u);
    EXPECT_EQ(engine().QueuedCount(), 0u);
}

// The engine's own prolonged transaction, on its second connection to the same file, holds the
// write lock: the queue waits for its commit instead of dropping what it holds.
TEST_F(DeferredQueue, OwnProlongedTransactionDelaysTheDrainAndLosesNothing) {
    open();
    engine().AttachProlongedDatabase(std::make_shared<SQLite::Database>(m_path, SQLite::OPEN_READWRITE));
    ASSERT_TRUE(engine().ExecuteProlonged("INSERT INTO Events (Size) VALUES (1)"));
    queueJobs(5);
    ASSERT_TRUE(eventually(
        [&] { return !m_log.starting("[CVexSqliteDB::HandleQueue] [try to create transaction] stm: ").empty(); }, 10s,
        2ms));
    EXPECT_TRUE(engine()._commitProlongedTransaction());
    EXPECT_TRUE(eventually([&] { return jobs() == 5; }, 10s, 5ms));
    engine().DetachProlongedDatabase();
}

// A connection that may not write (SQLite reports the file read-only) keeps the queue for later.
TEST_F(DeferredQueue, ReadOnlyConnectionKeepsTheQueueUntilItMayWrite) {
    open();
    engine().connection()->exec("PRAGMA query_only = 1");
    queueJobs(3);
    ASSERT_TRUE(eventually([&] { return m_log.mentions("readonly"); }, 10s, 2ms));
    EXPECT_EQ(jobs(), 0);
    engine().connection()->exec("PRAGMA query_only = 0");
    EXPECT_TRUE(eventually([&] { return jobs() == 3; }, 10s, 5ms));
    EXPECT_EQ(jobNames(), (std::vector<std::string>{"job 0", "job 1", "job 2"}));
}

// Closing while another process reads the file: the closing drain waits the reader out instead of
// dropping what is queued.
TEST_F(DeferredQueue, CloseWaitsForAnotherProcessesReadTransaction) {
    ForkedProcess reader([&](ForkedProcess& self) {
        SQLite::Database db(m_path, SQLite::OPEN_READONLY, kHelperBusyTimeoutMs);
        db.exec("BEGIN");
        (void)db.execAndGet("SELECT count(*) FROM Jobs").getInt64();  // holds the shared lock
        self.ready();
        ::usleep(600000);
        db.exec("COMMIT");
        return 0;
    });
    ASSERT_TRUE(reader.awaitReady());
    queueJobs(120);
    open();  // queued while closed: only the close drains them
    engine().CloseDB();
    EXPECT_EQ(scalar(SQLite::Database(m_path), "SELECT count(*) FROM Jobs"), 120);
    EXPECT_TRUE(m_log.starting("[CVexSqliteDB::HandleQueue] Error: the file refused").empty());
    EXPECT_EQ(reader.wait(), 0);
}

// A file locked for good at close: after its bounded tries the close gives up and says how much is
// lost, instead of freeing the records without a word.
TEST_F(DeferredQueue, CloseOnAFileLockedForGoodLogsWhatIsLost) {
    const std::unique_ptr<ForkedProcess> writer = holdWriteLockInAnotherProcess();
    queueJobs(3);
    open();
    const auto start = std::chrono::steady_clock::now();
    engine().CloseDB();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // bounded, not a hang
    EXPECT_EQ(m_log
                  .starting("[CVexSqliteDB::HandleQueue] Error: the file refused the queued writes at close; 3 "
                            "queued records are lost")
                  .size(),
              1u);
    EXPECT_EQ(engine().QueuedCount(), 0u);
    writer->release();
    EXPECT_EQ(writer->wait(), 0);
    EXPECT_EQ(scalar(SQLite::Database(m_path), "SELECT count(*) FROM Jobs"), 0);
}

TEST_F(DeferredQueue, ManyOpensKeepOneDrainRegistration) {
    for (int i = 0; i < 40; ++i) {
        open();
        engine().CloseDB();
    }
    open();
    engine().queueJob("after 41 opens");
    EXPECT_TRUE(eventually([&] { return jobs() == 1; }, 10s, 2ms));
}

TEST_F(DeferredQueue, FailureInTheHookDoesNotStopTheWorker) {
    open();
    engine().throwOnSignal = true;
    engine().queueJob("one");
    ASSERT_TRUE(eventually(
        [&] { return !m_log.starting("[CVexSqliteDB::HandleQueue] Error: SignalWritten failed").empty(); }, 10s, 2ms));
    engine().throwOnSignal = false;
    engine().queueJob("two");
    EXPECT_TRUE(eventually([&] { return jobs() == 2; }, 10s, 2ms));
}

TEST_F(DeferredQueue, HookMayQueueFromTheWorker) {
    open();
    engine().insertOnSignal = true;
    engine().queueJob("first");
    EXPECT_TRUE(eventually([&] { return jobs() == 2; }, 10s, 2ms));
}

TEST_F(DeferredQueue, ProducersOnManyThreadsLoseNothing) {
    open();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                engine().queueJob(std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    engine().CloseDB();
    SQLite::Database db(m_path);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM Jobs"), kThreads * kPerThread);
    // Each producer's records keep their order in the ids.
    SQLite::Statement query(db, "SELECT Name FROM Jobs ORDER BY Id");
    std::vector<int> next(kThreads, 0);
    while (query.executeStep()) {
        const std::string name = query.getColumn(0).getString();
        const int thread = std::stoi(name);
        EXPECT_EQ(std::stoi(name.substr(name.find(':') + 1)), next[thread]++);
    }
}

TEST(WorkerThread, TaskBitsAndSignals) {
    CWorkerThread worker;
    std::atomic<int> first{0}, second{0};
    EXPECT_EQ(worker.AddTask([&] { ++first; }), 1u);
    EXPECT_EQ(worker.AddTask([&] { ++second; }), 2u);
    worker.Start();
    worker.Signal(0);  // every task
    ASSERT_TRUE(eventually([&] { return first == 1 && second == 1; }, 10s, 2ms));
    worker.Signal(2);
    ASSERT_TRUE(eventually([&] { return second == 2; }, 10s, 2ms));
    worker.Stop();
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(worker.IsRunning());

    worker.Start();  // tasks stay registered across stops
    worker.Signal(1);
    EXPECT_TRUE(eventually([&] { return first == 2; }, 10s, 2ms));
}

TEST(WorkerThread, StopRunsWhatIsPendingOnceAndNothingElse) {
    CWorkerThread idle;
    std::atomic<int> runs{0};
    idle.AddTask([&] { ++runs; });
    idle.Start();
    idle.Stop();  // stopped while waiting
    EXPECT_EQ(runs, 0);

    CWorkerThread pending;
    pending.AddTask([&] { ++runs; });
    pending.Start();
    pending.Signal(1);
    pending.Stop();  // however the two race, the signalled task runs exactly once
    EXPECT_EQ(runs, 1);

    CWorkerThread none;
    none.Start();
    none.Signal(0);  // no task: nothing to run
    none.Stop();
}

TEST(WorkerThread, DelayedSignalRunsOnceWhenDueAndAStopDropsIt) {
    CWorkerThread worker;
    std::atomic<int> runs{0};
    worker.AddTask([&] { ++runs; });
    worker.Start();
    worker.SignalAfter(1, 50ms);
    worker.SignalAfter(1, 5s);  // the earlier due time stays
    EXPECT_TRUE(eventually([&] { return runs == 1; }, 4s, 2ms));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs, 1);

    worker.SignalAfter(1, 200ms);
    worker.Stop();
    worker.Start();  // begins without the dropped due time
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(runs, 1);
}

TEST(WorkerThread, AtMostSixtyFourTasks) {
    LogCapture log;
    CWorkerThread worker;
    uint64_t last = 0;
    for (int i = 0; i < 64; ++i) {
        last = worker.AddTask([] {});
    }
    EXPECT_EQ(last, uint64_t{1} << 63);
    EXPECT_EQ(worker.AddTask([] {}), 0u);
    EXPECT_EQ(log.starting("[CWorkerThread::AddTask] Error: ").size(), 1u);
}

TEST(WorkerThread, ThrowingTaskIsLoggedAndTheThreadGoesOn) {
    LogCapture log;
    CWorkerThread worker;
    std::atomic<int> runs{0};
    worker.AddTask([&] {
        ++runs;
        throw std::runtime_error("boom");
    });
    worker.Start();
    worker.Signal(1);
    ASSERT_TRUE(eventually([&] { return runs == 1; }, 10s, 2ms));
    worker.Signal(1);
    EXPECT_TRUE(eventually([&] { return runs == 2; }, 10s, 2ms));
    worker.Stop();
    EXPECT_EQ(log.starting("[CWorkerThread::worker] Error: a task failed: boom").size(), 2u);
}

}  // namespace
