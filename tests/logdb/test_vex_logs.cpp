// The log database's schema pass: creation, the upgrade of an old antivirus events table and its
// failures, and the object's defaults.
#include <sqlite3.h>

#include "common/logdb_names.h"
#include "logdb/vex_logs.h"
#include "logdb_test_support.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::dbConfig;
using logdbtest::scalar;

namespace {

// Runs the schema pass of the log database on new, old, damaged and foreign files in a temporary
// folder and checks what it leaves behind. The tests first write a file through a connection of
// their own, close it, then let the log object open it by LoadDatabase, or by OpenDB and
// CheckDatabaseSchema. A dump of type, name and SQL of each schema entry, sorted by name, is taken
// before and after, so an unchanged dump means an unchanged schema; it does not cover rows.
// Captured log lines show which step failed.
std::string schemaDump(SQLite::Database& db) {
    std::string dump;
    SQLite::Statement query(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (query.executeStep()) {
        dump += query.getColumn(0).getString() + "|" + query.getColumn(1).getString() + "|" +
                query.getColumn(2).getString() + "\n";
    }
    return dump;
}

// Makes the connection reachable, so that the tests can query the same connection the schema pass
// has used.
class Logs : public CVexLogs {
public:
    using CVexSqliteDB::connection;
};

class LogDatabase : public ::testing::Test {
protected:
    // An antivirus events table as files written before the digest column have it.
    void writeOldFile(const char* digestColumn) {
        // Both flags are needed, as SQLiteCpp opens read-only by default. The connection closes at
        // the end of the method, before the log object opens the file.
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        std::string old =
            "CREATE TABLE [AvEvents] ([Id] INTEGER,[LogDate] INT,[Path] TEXT,[Malware] TEXT,[Action] INT,[Status] "
            "INT,[ScanId] TEXT,[AlertId] INT";
        // Null leaves the digest column out; a name adds it under that exact spelling, which lets
        // a test vary its case.
        if (digestColumn) {
            old += std::string(",[") + digestColumn + "] TEXT";
        }
        db.exec(old + " )");
        db.exec("INSERT INTO AvEvents (Id, LogDate, Path) VALUES (1, 100, '/old')");
    }
    // Both settings belong to the connection, not to the file, so they must be read on the log's
    // own one. Without them cascading deletes and the Events bookkeeping would stop. They are
    // checked after a successful and after a failed upgrade.
    bool switchesOn() {
        SQLite::Database& db = *m_logs.connection();
        return dbConfig(db, SQLITE_DBCONFIG_ENABLE_FKEY) == 1 && dbConfig(db, SQLITE_DBCONFIG_ENABLE_TRIGGER) == 1;
    }

    // Declaration order matters: m_path is built from m_dir, and m_logs, declared last, is
    // destroyed first, while the folder and the log capture still exist. The file name must match
    // the log's default name, because LoadDatabase is given only the folder.
    TempDir m_dir;
    const std::string m_path = m_dir.file("vexlogs.sdb");
    LogCapture m_log;
    Logs m_logs;
};

TEST_F(LogDatabase, Defaults) {
    EXPECT_STREQ(m_logs.GetDefaultDatabaseFileName(), "vexlogs.sdb");
    // An empty folder selects the built-in path.
    EXPECT_EQ(QString::fromStdString(m_logs.GetDefaultDatabasePath("")), HRNLOGS_PATH);
    EXPECT_EQ(m_logs.GetTopVersion(), 1);
    EXPECT_EQ(m_logs.maxDbSizeMb(), 0u);
    EXPECT_EQ(m_logs.backupFolder(), "");
    EXPECT_EQ(&CVexLogs::s_LogTables, &CLogTables::s_LogTables);
}

TEST_F(LogDatabase, CreatesEveryTableAndASecondPassChangesNothing) {
    ASSERT_TRUE(m_logs.CreateDB(m_path.c_str()));
    SQLite::Database& db = *m_logs.connection();
    // Six log tables plus sqlite_sequence, which SQLite adds for the AUTOINCREMENT key of Events.
    // The five child tables bring one index and three triggers each: 5 and 15 below.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 7);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 5);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 15);
    // Created in s_LogTables order, the parent first.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = "
                            "'table' AND name <> 'sqlite_sequence' ORDER BY rowid)")
                  .getString(),
              "Events,Jobs,AvEvents,ConfigChanges,Alerts,DeviceEvents");
    const std::string before = schemaDump(db);
    EXPECT_TRUE(m_logs.CheckDatabaseSchema());
    EXPECT_EQ(schemaDump(db), before);
    EXPECT_TRUE(m_log.errors().empty());
}

TEST_F(LogDatabase, OldAntivirusTableGetsTheDigestColumn) {
    writeOldFile(nullptr);
    ASSERT_TRUE(CVexSqliteDB::LoadDatabase(&m_logs, m_dir.path() + "/"));
    SQLite::Database& db = *m_logs.connection();
    SQLite::Statement columns(db, "PRAGMA table_info('AvEvents')");
    std::string lastName, lastType;
    // The loop ends with the last column's values, and ALTER TABLE adds a column at the end, so
    // these are the new column's name and type.
    while (columns.executeStep()) {
        lastName = columns.getColumn(1).getString();
        lastType = columns.getColumn(2).getString();
    }
    EXPECT_EQ(lastName, "Sha1Hash");
    // An upgraded table has the digest as TEXT, while a newly created one declares it BLOB, so
    // code reading the column has to cope with both.
    EXPECT_EQ(lastType, "TEXT");
    EXPECT_TRUE(switchesOn());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 7);
    EXPECT_EQ(db.execAndGet("SELECT Path FROM AvEvents").getString(), "/old");
    // The old table keeps what it had: no index and no triggers are added to it.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE tbl_name = 'AvEvents' AND type <> 'table'"), 0);

    // The second pass must recognise the column added by the first and not add it again.
    const std::string before = schemaDump(db);
    EXPECT_TRUE(m_logs.CheckDatabaseSchema());
    EXPECT_EQ(schemaDump(db), before);
}

TEST_F(LogDatabase, DigestColumnInOtherCaseFailsTheUpgrade) {
    // SQLite ignores case in column names, so adding Sha1Hash beside sha1hash is a duplicate and
    // the pass fails.
    writeOldFile("sha1hash");
    EXPECT_FALSE(CVexSqliteDB::LoadDatabase(&m_logs, m_dir.path() + "/"));
    EXPECT_EQ(m_log.starting("[CVexLogs::DoCreateSchema] Error: duplicate column name").size(), 1u);
    // A failed load still leaves the database open; callers cannot take false to mean closed.
    ASSERT_TRUE(m_logs.IsOpened());
    EXPECT_TRUE(switchesOn());
    // The eight original columns plus sha1hash: the failed step added nothing.
    EXPECT_EQ(scalar(*m_logs.connection(), "SELECT count(*) FROM pragma_table_info('AvEvents')"), 9);
}

TEST_F(LogDatabase, FailureAtTheThirdTableStopsThePass) {
    {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The view occupies the name of the third table in creation order. Events and Jobs are
        // made before it and stay after the failure, while ConfigChanges, the fourth, is never
        // reached.
        db.exec("CREATE VIEW AvEvents AS SELECT 1 AS Id");
    }
    ASSERT_TRUE(m_logs.OpenDB(m_path.c_str()));
    EXPECT_FALSE(m_logs.CheckDatabaseSchema());
    SQLite::Database& db = *m_logs.connection();
    EXPECT_TRUE(db.tableExists("Events"));
    EXPECT_TRUE(db.tableExists("Jobs"));
    EXPECT_FALSE(db.tableExists("ConfigChanges"));
    EXPECT_EQ(m_log.starting("[CVexLogs::DoCreateSchema] Error: ").size(), 1u);
}

// A file whose tables are not the log's (another program's, another version's): the check writes
// nothing, so no trigger naming missing columns breaks the other writers' inserts, and it fails
// naming the table.
TEST_F(LogDatabase, ForeignTablesAreRefusedAndTheFileIsLeftAsItWas) {
    struct Case {
        const char* table;
        const char* create;
    };
    // Jobs has other columns, AvEvents lacks more than the digest the upgrade can add, and Events
    // has what is needed plus one column too many, which is refused as well.
    for (const Case c : {
             Case{"Jobs", "CREATE TABLE Jobs (Id INTEGER, Task TEXT)"},
             Case{"AvEvents", "CREATE TABLE AvEvents ([Id] INTEGER,[LogDate] INT,[Path] TEXT)"},
             Case{"Events", "CREATE TABLE Events (Id INTEGER PRIMARY KEY, Size INT, Extra TEXT)"},
         }) {
        SCOPED_TRACE(c.table);
        // The previous round may have left its file open, so it is closed before being removed.
        // The log is cleared too, since the count of one below is per case.
        m_logs.CloseDB();
        ::unlink(m_path.c_str());
        m_log.clear();
        std::string before;
        {
            SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(c.create);
            before = schemaDump(db);
        }
        EXPECT_FALSE(CVexSqliteDB::LoadDatabase(&m_logs, m_dir.path() + "/"));
        EXPECT_EQ(m_log.starting(std::string("[CVexLogs::DoCreateSchema] Error: the table ") + c.table).size(), 1u);
        // Opened read-only, so looking at the file cannot change it.
        SQLite::Database after(m_path);
        EXPECT_EQ(schemaDump(after), before);
    }
}

TEST_F(LogDatabase, CallbackCanBeRemoved) {
    m_logs.setRemovedRowsCallback([](const RemovedRowsInfo&) {});
    // A null callback is accepted and clears the one set before. None of these setters needs an
    // open database.
    m_logs.setRemovedRowsCallback(nullptr);
    m_logs.setMaxDbSizeMb(10);
    m_logs.setBackupFolder("/var/backups");
    EXPECT_EQ(m_logs.maxDbSizeMb(), 10u);
    EXPECT_EQ(m_logs.backupFolder(), "/var/backups");
}

}  // namespace
