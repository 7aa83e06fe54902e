// The log database's size limit on real files: the limit, the record walk, trimming with its
// reports, backups (names, failures, the temporary file) and emptying the tables.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "forked_process.h"
#include "log_db_generator.h"
#include "logdb/log_records.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::exists;
using logdbtest::scalar;

namespace {

using namespace std::chrono_literals;

class Logs : public CVexLogs {
public:
    ~Logs() override { CloseDB(); }

    time_t BackupTime() const override {
        if (++m_backupTimeCalls == 1 && m_holdFirstBackup) {
            // Gives a second size check the time to get this far on the same measurement.
            eventually([&] { return m_backupTimeCalls > 1; }, 1s);
        }
        return m_backupTime ? m_backupTime : CVexLogs::BackupTime();
    }

    using CVexLogs::BackupFileName;
    using CVexLogs::DoBackupDatabase;
    using CVexLogs::GetLastRecordIdWithTotalSize;
    using CVexLogs::IsOverLimit;
    using CVexLogs::RemoveRecordsPriorTo;
    using CVexLogs::TemporaryBackupPath;
    using CVexSqliteDB::connection;

    time_t m_backupTime = 0;
    bool m_holdFirstBackup = false;
    mutable std::atomic<int> m_backupTimeCalls{0};
};

// 2024-03-05 07:04:09 in local time.
time_t march5() {
    struct tm local {};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 4;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    return mktime(&local);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

class SizeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_tmp.c_str(), 0700), 0);
        ASSERT_TRUE(m_logs.CreateDB(m_path.c_str()));
    }
    SQLite::Database& db() { return *m_logs.connection(); }
    // Events rows only, each with the given Size; returns their ids.
    std::vector<uint64_t> addEvents(int count, int size) {
        std::vector<uint64_t> ids;
        SQLite::Transaction transaction(db());
        for (int i = 0; i < count; ++i) {
            db().exec("INSERT INTO Events (Size) VALUES (" + std::to_string(size) + ")");
            ids.push_back(static_cast<uint64_t>(db().getLastInsertRowid()));
        }
        transaction.commit();
        return ids;
    }
    uint64_t walk(unsigned long excess) {
        std::shared_ptr<SQLite::Database> connection = m_logs.connection();
        return m_logs.GetLastRecordIdWithTotalSize(connection, excess);
    }
    int64_t rows(const std::string& table) { return scalar(db(), "SELECT count(*) FROM " + table); }
    // Generated logs are made once for the whole suite, outside the tests' own TMPDIR.
    static void SetUpTestSuite() { s_generated = new TempDir(); }
    static void TearDownTestSuite() { delete s_generated; }

    // Replaces the log with a generated one of `rows` records.
    void fillWithGeneratedLog(uint64_t rows) {
        const std::string source = s_generated->file(std::to_string(rows) + ".sdb");
        if (!exists(source)) {
            logdbgen::Options options;
            options.path = source;
            options.rows = rows;
            logdbgen::generate(options);
        }
        m_logs.CloseDB();
        std::filesystem::copy_file(source, m_path, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    }

    static TempDir* s_generated;
    TempDir m_dir;
    const std::string m_path = m_dir.file("vexlogs.sdb");
    const std::string m_tmp = m_dir.file("tmp");
    ScopedEnv m_tmpdir{"TMPDIR", m_tmp.c_str()};
    LogCapture m_log;
    Logs m_logs;
};

TempDir* SizeLimit::s_generated = nullptr;

TEST_F(SizeLimit, OverTheLimitMeansStrictlyAbove) {
    struct Case {
        uint64_t used;
        uint64_t limitMb;
        bool over;
    };
    const Case cases[] = {
        {10u << 20, 10, false},
        {(10u << 20) + 1, 10, true},
        {1, 0, false},  // 0 is no limit, not "empty everything"
        {~uint64_t{0}, ~uint64_t{0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logs::IsOverLimit(c.used, c.limitMb), c.over) << c.used << " " << c.limitMb;
    }
}

TEST_F(SizeLimit, FreePagesDoNotCount) {
    fillWithGeneratedLog(12000);
    const unsigned long full = m_logs.GetDbSize(0);
    ASSERT_GT(full, 3u << 19);  // 1.5 MiB
    db().exec("DELETE FROM Events WHERE Id > 500");
    const unsigned long used = m_logs.GetDbSize(0);
    EXPECT_LT(used, 1u << 20);
    EXPECT_EQ(used,
              static_cast<unsigned long>(scalar(db(), "PRAGMA page_size") *
                                         (scalar(db(), "PRAGMA page_count") - scalar(db(), "PRAGMA freelist_count"))));
    m_logs.setMaxDbSizeMb(1);
    m_logs.ProcCheckDbSize();
    EXPECT_EQ(rows("Events"), 500);
}

TEST_F(SizeLimit, RecordWalk) {
    EXPECT_EQ(walk(1000), 0u);                              // empty table
    const std::vector<uint64_t> ids = addEvents(300, 100);  // 112 bytes each in the estimate
    struct Case {
        unsigned long excess;
        uint64_t id;
    };
    const Case cases[] = {
        {0, 0},
        {1, ids[0]},
        {1000, ids[8]},  // 9 * 112 = 1008
        {1008, ids[8]},
        {1009, ids[9]},
        {256 * 112, ids[255]},  // the page boundary
        {256 * 112 + 1, ids[256]},
        {1000000, ids[299]},  // more than all of them: the last record
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.excess), c.id) << c.excess;
    }
}

TEST_F(SizeLimit, RecordWalkEdges) {
    const std::vector<uint64_t> ids = addEvents(256, 100);
    EXPECT_EQ(walk(1000000), ids[255]);  // exactly 256 records under the excess
    EXPECT_TRUE(m_log.starting("lastRecordId = ", logger::LEVEL_DEBUG).empty());
    EXPECT_EQ(m_log.starting("offset = 256 recordsSize =  28672 totalSize = 1000000", logger::LEVEL_DEBUG).size(), 1u);
    // Ids with gaps (trimmed before): the walk counts the rows that are there.
    db().exec("DELETE FROM Events WHERE Id % 2 = 0");
    EXPECT_EQ(walk(1000), ids[16]);  // the ninth remaining row
    EXPECT_EQ(m_log.starting("lastRecordId = ", logger::LEVEL_DEBUG).size(), 1u);
}

TEST_F(SizeLimit, TrimReportsEachChildTable) {
    for (int i = 0; i < 2; ++i) {
        m_logs.InsertDeffered(CLogAvScan(UUID::generate(), "scan"));
        m_logs.InsertDeffered(CLogMalwareEventBase());
        m_logs.InsertDeffered(CLogIntOptionChangedBase(static_cast<enLogObjectType>(38), 0, 1));
        m_logs.InsertDeffered(CLogAvAlert("a", "q", 0));
    }
    std::vector<RemovedRowsInfo> reports;
    m_logs.CloseDB();  // drains: ids 1..8
    m_logs.setRemovedRowsCallback([&](const RemovedRowsInfo& info) { reports.push_back(info); });
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    std::shared_ptr<SQLite::Database> connection = m_logs.connection();
    ASSERT_TRUE(m_logs.RemoveRecordsPriorTo(connection, 6));
    ASSERT_EQ(reports.size(), 5u);
    const char* order[] = {"Jobs", "AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"};
    const uint64_t expected[][3] = {{1, 5, 2}, {2, 6, 2}, {3, 3, 1}, {4, 4, 1}, {0, 0, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports[i].dbName, "vexlogs.sdb");
        EXPECT_EQ(reports[i].dbTable, order[i]);
        EXPECT_EQ(reports[i].firstId, expected[i][0]) << order[i];
        EXPECT_EQ(reports[i].lastId, expected[i][1]) << order[i];
        EXPECT_EQ(reports[i].count, expected[i][2]) << order[i];
    }
    EXPECT_EQ(rows("Events"), 2);
    EXPECT_EQ(rows("ConfigChanges"), 1);
    EXPECT_EQ(rows("Alerts"), 1);
}

TEST_F(SizeLimit, TrimWithoutCallbackRunsNoCountingQuery) {
    addEvents(10, 100);
    std::pair<const char*, std::atomic<int>> counting{nullptr, 0};
    logdbtest::countStatements(db(), "Count(*)", counting);
    std::shared_ptr<SQLite::Database> connection = m_logs.connection();
    ASSERT_TRUE(m_logs.RemoveRecordsPriorTo(connection, 4));
    EXPECT_EQ(counting.second, 0);
    EXPECT_EQ(rows("Events"), 6);
}

TEST_F(SizeLimit, CheckTrimsTheOldestRecords) {
    fillWithGeneratedLog(12000);
    const int64_t newest = scalar(db(), "SELECT max(Id) FROM Events");
    const int64_t excess = static_cast<int64_t>(m_logs.GetDbSize(0)) - (1 << 20);
    const int64_t sizesBefore = scalar(db(), "SELECT sum(Size) FROM Events");
    ASSERT_GT(excess, 0);
    uint64_t reported = 0;
    int reports = 0;
    m_logs.CloseDB();
    m_logs.setRemovedRowsCallback([&](const RemovedRowsInfo& info) {
        reported += info.count;
        ++reports;
    });
    m_logs.setMaxDbSizeMb(1);
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));  // a reopen: the check works again
    EXPECT_TRUE(m_logs.ExecuteSql("SELECT 1", true));

    const int64_t removed = 12000 - rows("Events");
    EXPECT_GT(removed, 0);
    EXPECT_EQ(scalar(db(), "SELECT min(Id) FROM Events"), removed + 1);  // the oldest went
    EXPECT_EQ(scalar(db(), "SELECT max(Id) FROM Events"), newest);
    // The removed records cover the excess by their estimated sizes.
    const int64_t estimate = sizesBefore - scalar(db(), "SELECT sum(Size) FROM Events") + 12 * removed;
    EXPECT_GE(estimate, excess);
    EXPECT_EQ(reports, 5);
    EXPECT_EQ(reported, static_cast<uint64_t>(removed));
    EXPECT_EQ(scalar(db(), "PRAGMA freelist_count"), 0);  // vacuumed
    EXPECT_LT(m_logs.GetDbSize(0), (1u << 20) + (1u << 16));
}

TEST_F(SizeLimit, NoLimitNoCheck) {
    fillWithGeneratedLog(3000);
    EXPECT_TRUE(m_logs.ExecuteSql("SELECT 1", true));
    EXPECT_EQ(rows("Events"), 3000);
}

TEST_F(SizeLimit, FailureInsideTheCheckStaysInside) {
    fillWithGeneratedLog(12000);
    m_logs.CloseDB();
    m_logs.setRemovedRowsCallback([](const RemovedRowsInfo&) { throw std::runtime_error("callback failed"); });
    m_logs.setMaxDbSizeMb(1);
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    EXPECT_TRUE(m_logs.ExecuteSql("SELECT 1", true));
    EXPECT_EQ(m_log.starting("[CVexLogs::ProcCheckDbSize] Error: callback failed").size(), 1u);
}

TEST_F(SizeLimit, BackupNames) {
    EXPECT_EQ(Logs::BackupFileName(march5()), "2024-3-5_7-4-9.sdb");
    m_logs.m_backupTime = march5();
    m_logs.InsertDeffered(CLogDeviceEvent("usb", "id", CLogDeviceEvent::STATE_CONNECTED));
    for (const std::string suffix : {"", "/"}) {
        const std::string folder = m_dir.file("backups" + std::to_string(suffix.size()));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        EXPECT_TRUE(m_logs.BackupDatabase(folder + suffix));
        EXPECT_TRUE(exists(folder + "/2024-3-5_7-4-9.sdb")) << suffix;
    }
}

TEST_F(SizeLimit, BackupCopiesTheLogThenEmptiesItAndRecordsTheJob) {
    m_logs.InsertDeffered(CLogDeviceEvent("usb", "id", CLogDeviceEvent::STATE_CONNECTED));
    m_logs.InsertDeffered(CLogAvAlert("a", "q", 1));
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logs.m_backupTime = march5();
    ASSERT_TRUE(m_logs.BackupDatabase(folder));

    const std::string copy = folder + "/2024-3-5_7-4-9.sdb";
    SQLite::Database backup(copy, SQLite::OPEN_READONLY);
    EXPECT_EQ(backup.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(scalar(backup, "SELECT count(*) FROM DeviceEvents"), 1);
    EXPECT_EQ(scalar(backup, "SELECT count(*) FROM Alerts"), 1);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(logdbtest::fileMode(copy), 0644u & ~static_cast<unsigned>(mask));
    EXPECT_FALSE(exists(m_tmp + "/vexdblogs.back.sdb"));
    EXPECT_EQ(rows("Alerts"), 0);
    EXPECT_EQ(rows("DeviceEvents"), 0);

    m_logs.CloseDB();  // writes the queued clearing job
    SQLite::Database log(m_path, SQLite::OPEN_READONLY);
    SQLite::Statement job(log, "SELECT JobType, OutParam1, Name, CompleteCode FROM Jobs");
    ASSERT_TRUE(job.executeStep());
    EXPECT_EQ(job.getColumn(0).getInt(), 2);
    EXPECT_EQ(job.getColumn(1).getInt(), 1);  // moved to a backup folder
    EXPECT_EQ(job.getColumn(2).getString(), folder);
    EXPECT_EQ(job.getColumn(3).getInt(), 0);
    EXPECT_FALSE(job.executeStep());
    EXPECT_EQ(scalar(log, "SELECT count(*) FROM Events"), 1);  // the job's own
}

// A failed copy must not cost the log: nothing is emptied and no clearing is recorded.
TEST_F(SizeLimit, FailedBackupKeepsTheLog) {
    m_logs.InsertDeffered(CLogDeviceEvent("usb", "id", CLogDeviceEvent::STATE_CONNECTED));
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    EXPECT_FALSE(m_logs.BackupDatabase(m_dir.file("no/such/folder")));
    EXPECT_EQ(m_log.starting("[CVexLogs::DoBackupDatabase] : error copy to : " + m_dir.file("no/such/folder/")).size(),
              1u);
    EXPECT_FALSE(exists(m_tmp + "/vexdblogs.back.sdb"));
    m_logs.CloseDB();
    SQLite::Database log(m_path, SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(log, "SELECT count(*) FROM DeviceEvents"), 1);
    EXPECT_EQ(scalar(log, "SELECT count(*) FROM Jobs"), 0);
}

TEST_F(SizeLimit, BackupByTheSizeCheck) {
    fillWithGeneratedLog(12000);
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logs.CloseDB();
    m_logs.setMaxDbSizeMb(1);
    m_logs.setBackupFolder(folder);
    m_logs.m_backupTime = march5();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    EXPECT_TRUE(m_logs.ExecuteSql("SELECT 1", true));
    for (const char* table : {"AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"}) {
        EXPECT_EQ(rows(table), 0) << table;
    }
    EXPECT_EQ(scalar(SQLite::Database(folder + "/2024-3-5_7-4-9.sdb"), "SELECT count(*) FROM Events"), 12000);
    // The clearing job is written by the drain, and the check after it finds the log small.
    EXPECT_TRUE(eventually([&] { return rows("Jobs") == 1; }, 10s, 2ms));
    EXPECT_EQ(rows("Events"), 1);
}

// Two size checks at once (the drain's and a caller's) must not both act on one measurement: the
// second would back the emptied log up over the first one's backup, or trim a second time.
TEST_F(SizeLimit, ConcurrentChecksActOnce) {
    fillWithGeneratedLog(12000);
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logs.setMaxDbSizeMb(1);
    m_logs.setBackupFolder(folder);
    m_logs.m_backupTime = march5();
    m_logs.m_holdFirstBackup = true;
    std::thread other([&] { m_logs.CheckConstraints(); });
    m_logs.CheckConstraints();
    other.join();
    EXPECT_EQ(m_logs.m_backupTimeCalls, 1);
    EXPECT_EQ(scalar(SQLite::Database(folder + "/2024-3-5_7-4-9.sdb"), "SELECT count(*) FROM Events"), 12000);
    m_logs.CloseDB();  // writes the queued clearing jobs
    EXPECT_EQ(scalar(SQLite::Database(m_path), "SELECT count(*) FROM Jobs"), 1);
}

// Nobody else may decide where the root process writes its temporary copy of the log.
TEST_F(SizeLimit, StaleOrLinkedTemporaryFileIsReplaced) {
    const std::string temporary = m_tmp + "/vexdblogs.back.sdb";
    const std::string victim = m_dir.write("victim", "do not touch");
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    EXPECT_TRUE(m_logs.DoBackupDatabase(m_dir.file("copy1.sdb")));
    EXPECT_EQ(readFile(victim), "do not touch");
    EXPECT_FALSE(exists(temporary));

    writeFile(temporary, "stale junk");
    EXPECT_TRUE(m_logs.DoBackupDatabase(m_dir.file("copy2.sdb")));
    EXPECT_EQ(SQLite::Database(m_dir.file("copy2.sdb")).execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// Backup names repeat (the clock's fall-back hour, a clock stepped back, two backups in one second):
// a taken name, an earlier backup or a link planted there, is never written over or through.
TEST_F(SizeLimit, BackupNeverWritesOverAnEarlierOneOrThroughALink) {
    const std::string earlier = m_dir.write("copy.sdb", std::string(3 << 20, 'x'));
    const std::string victim = m_dir.write("victim", "do not touch");
    ASSERT_EQ(::symlink(victim.c_str(), m_dir.file("copy_1.sdb").c_str()), 0);
    EXPECT_TRUE(m_logs.DoBackupDatabase(earlier));
    EXPECT_TRUE(m_logs.DoBackupDatabase(earlier));
    EXPECT_EQ(readFile(earlier), std::string(3 << 20, 'x'));
    EXPECT_EQ(readFile(victim), "do not touch");
    for (const char* copy : {"copy_2.sdb", "copy_3.sdb"}) {
        EXPECT_EQ(SQLite::Database(m_dir.file(copy)).execAndGet("PRAGMA integrity_check").getString(), "ok") << copy;
    }

    m_logs.m_backupTime = march5();
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logs.InsertDeffered(CLogDeviceEvent("usb", "first", CLogDeviceEvent::STATE_CONNECTED));
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    ASSERT_TRUE(m_logs.BackupDatabase(folder));
    m_logs.InsertDeffered(CLogDeviceEvent("usb", "second", CLogDeviceEvent::STATE_CONNECTED));
    m_logs.CloseDB();
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    ASSERT_TRUE(m_logs.BackupDatabase(folder));  // the same second
    EXPECT_EQ(
        SQLite::Database(folder + "/2024-3-5_7-4-9.sdb").execAndGet("SELECT Identifier FROM DeviceEvents").getString(),
        "first");
    EXPECT_EQ(SQLite::Database(folder + "/2024-3-5_7-4-9_1.sdb")
                  .execAndGet("SELECT Identifier FROM DeviceEvents")
                  .getString(),
              "second");
}

// Another process (the agent) goes on writing while backups run: every record it wrote is in
// exactly one backup or still in the log, none is emptied away without a copy.
TEST_F(SizeLimit, BackupWhileAnotherProcessWritesLosesNothing) {
    constexpr int kRecords = 300;
    m_logs.CloseDB();  // no thread of ours runs while the writer is forked
    ForkedProcess writer([&](ForkedProcess& self) {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE, 10000);
        db.exec("PRAGMA foreign_keys = ON;");
        db.exec("PRAGMA synchronous = OFF;");  // the test is about what is copied, not durability
        self.ready();
        for (int i = 0; i < kRecords; ++i) {
            CLogDbClear job("child " + std::to_string(i));
            logdbtest::insertRecord(db, job);
            ::usleep(2000);
        }
        return 0;
    });
    ASSERT_TRUE(writer.awaitReady());
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    m_logs.m_backupTime = march5();
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    int written = 0;  // a backup may give up on a lock it waited for too long: nothing is lost then
    for (int i = 0; i < 12; ++i) {
        written += m_logs.BackupDatabase(folder) ? 1 : 0;
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(writer.wait(), 0);
    m_logs.CloseDB();

    // Each child record with its Events row, counted in the log and in every backup.
    const std::string childRecords =
        "SELECT count(*) FROM Jobs JOIN Events ON Events.Id = Jobs.Id WHERE Jobs.Name LIKE 'child %'";
    int64_t found = scalar(SQLite::Database(m_path), childRecords);
    int backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found += scalar(SQLite::Database(entry.path().string()), childRecords);
        ++backups;
    }
    EXPECT_EQ(found, kRecords);  // none lost, none in two places
    EXPECT_EQ(backups, written);
}

TEST_F(SizeLimit, TemporaryBackupPath) {
    {
        ScopedEnv unset("TMPDIR", nullptr);
        EXPECT_EQ(Logs::TemporaryBackupPath(), "/tmp/vexdblogs.back.sdb");
    }
    {
        ScopedEnv empty("TMPDIR", "");
        EXPECT_EQ(Logs::TemporaryBackupPath(), "/tmp/vexdblogs.back.sdb");
    }
    EXPECT_EQ(Logs::TemporaryBackupPath(), m_tmp + "/vexdblogs.back.sdb");
}

TEST_F(SizeLimit, ClearTablesEmptiesEveryTable) {
    fillWithGeneratedLog(500);
    EXPECT_TRUE(m_logs.ClearTables());
    for (const CDbTableDef* table : CVexLogs::s_LogTables) {
        EXPECT_EQ(rows(table->GetTableName()), 0) << table->GetTableName();
    }
    EXPECT_EQ(scalar(db(), "PRAGMA foreign_keys"), 1);
    EXPECT_TRUE(m_log.errors().empty());
}

// The records are gone once the deletes committed: a compaction refused afterwards (a statement of
// the connection still reading) neither reports the clear as not done nor skips the clearing job.
TEST_F(SizeLimit, CompactionFailingAfterTheClearStillCountsAsCleared) {
    fillWithGeneratedLog(500);
    const std::string folder = m_dir.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logs.m_backupTime = march5();
    {
        SQLite::Statement reading(db(), "SELECT name FROM sqlite_master");
        ASSERT_TRUE(reading.executeStep());
        EXPECT_TRUE(m_logs.ClearTables());
        EXPECT_TRUE(m_logs.BackupDatabase(folder));
    }
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::ExecuteSql] stm: VACUUM;").size(), 2u);
    m_logs.CloseDB();  // writes the queued clearing job, if the worker has not yet
    SQLite::Database log(m_path);
    EXPECT_EQ(scalar(log, "SELECT count(*) FROM Jobs WHERE JobType = 2"), 1);
    EXPECT_EQ(scalar(log, "SELECT count(*) FROM Events"), 1);  // the job's own
}

TEST_F(SizeLimit, ClearTablesRollsBackWhenADeleteFails) {
    fillWithGeneratedLog(500);
    db().exec("DROP TABLE DeviceEvents");
    const char* const tables[] = {"Events", "Jobs", "AvEvents", "ConfigChanges", "Alerts"};
    std::vector<int64_t> before;
    for (const char* table : tables) {
        before.push_back(rows(table));
    }
    EXPECT_FALSE(m_logs.ClearTables());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(rows(tables[i]), before[i]) << tables[i];
    }
    EXPECT_EQ(before[0], 500);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::ExecuteSql] stm: DELETE from DeviceEvents;").size(), 1u);
    EXPECT_EQ(m_log.starting("[CVexSqliteDB::ExecuteSql] stm: VACUUM;").size(), 1u);
    EXPECT_EQ(logdbtest::dbConfig(db(), SQLITE_DBCONFIG_ENABLE_FKEY), 1);
    EXPECT_EQ(logdbtest::dbConfig(db(), SQLITE_DBCONFIG_ENABLE_TRIGGER), 1);
}

}  // namespace
