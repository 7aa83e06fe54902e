// The viewer's own Qt connection to a log file: version checks and clearing the log.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>

#include "log_db_generator.h"
#include "logdb/log_converter.h"
#include "logdb/logs_database.h"
#include "logdb_test_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

using logdbtest::scalar;

namespace {

// Checks the viewer's Qt connection and the converter's version checks on log files made by the
// generator. Each test has its own folder, and those that need a file call generate() before
// open(). Changes go through the Qt connection, while the results are read over a separate SQLite
// connection or as raw file bytes, so the class under test does not vouch for itself.
class ViewerFileAccess : public ::testing::Test {
protected:
    void generate(uint64_t rows) {
        logdbgen::Options options;
        options.path = m_path;
        options.rows = rows;
        logdbgen::generate(options);
    }
    // Connect options take effect only when set before open(). A failed ASSERT leaves just this
    // helper, not the calling test, though it still marks the test as failed.
    void open(bool readOnly = false) {
        m_db.setDatabaseName(QString::fromStdString(m_path));
        if (readOnly) {
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        }
        ASSERT_TRUE(m_db.open());
    }
    int64_t rows(const std::string& table) {
        // The temporary connection lives until the end of the full expression: open while scalar()
        // runs, closed again on return.
        return scalar(*std::make_unique<SQLite::Database>(m_path, SQLite::OPEN_READONLY),
                      "SELECT count(*) FROM " + table);
    }

    TempDir m_dir;
    // Members are initialised in order of declaration, so m_dir has to stay above m_path.
    const std::string m_path = m_dir.file("vexlogs.sdb");
    LogDB::CLogsDataBase m_db;
};

TEST_F(ViewerFileAccess, TableListChildrenThenParent) {
    // List equality includes the order, so Events must come last. Neither check needs an open
    // connection.
    EXPECT_EQ(m_db.tables(), (QStringList{"Alerts", "AvEvents", "ConfigChanges", "Jobs", "DeviceEvents", "Events"}));
    EXPECT_EQ(m_db.driverName(), "QSQLITE");
}

TEST_F(ViewerFileAccess, VersionChecks) {
    EXPECT_EQ(CLogConverter::GetDbVersion(nullptr), 0);
    EXPECT_FALSE(CLogConverter::IsDbNewerThanApp(nullptr));
    EXPECT_FALSE(CLogConverter::IsDbUpToDate(nullptr));
    EXPECT_FALSE(CLogConverter::ConvertDb(nullptr));
    // The top version 0 explains the cases below: a file at 0 is up to date, one at 3 is newer
    // than the application.
    EXPECT_EQ(CLogConverter::GetTopDbVersion(), 0);

    generate(50);
    struct Case {
        int version;
        bool newer;
        bool upToDate;
    };
    for (const Case c : {Case{0, false, true}, Case{3, true, false}}) {
        SCOPED_TRACE(c.version);
        SQLite::Database(m_path, SQLite::OPEN_READWRITE).exec("PRAGMA user_version = " + std::to_string(c.version));
        // Read after the version has been written and its temporary connection closed, so that
        // change is not counted as a difference.
        const std::string before = readFile(m_path);
        open(true);
        EXPECT_EQ(CLogConverter::GetDbVersion(&m_db), c.version);
        EXPECT_EQ(CLogConverter::IsDbNewerThanApp(&m_db), c.newer);
        EXPECT_EQ(CLogConverter::IsDbUpToDate(&m_db), c.upToDate);
        // Conversion succeeds for the newer file too, and the byte comparison after close() shows
        // that it wrote nothing.
        EXPECT_TRUE(CLogConverter::ConvertDb(&m_db));
        EXPECT_TRUE(m_db.checkDatabaseSchema());
        m_db.close();
        EXPECT_EQ(readFile(m_path), before);
    }
}

TEST_F(ViewerFileAccess, ClearTablesLeavesOneClearingJob) {
    generate(400);
    open();
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The clock is read in whole seconds before and after the call, giving started <= LogDate <=
    // CompleteDate <= finished. Equality must be allowed, as it can all happen within one second.
    const int64_t started = seconds();
    ASSERT_TRUE(m_db.clearTables());
    const int64_t finished = seconds();
    m_db.close();
    for (const char* table : {"AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"}) {
        EXPECT_EQ(rows(table), 0) << table;
    }
    SQLite::Database db(m_path, SQLite::OPEN_READONLY);
    SQLite::Statement job(db,
                          "SELECT JobType, OutParam1, CompleteCode, LogDate, CompleteDate, Uid, Id, Name FROM Jobs");
    ASSERT_TRUE(job.executeStep());
    EXPECT_EQ(job.getColumn(0).getInt(), 2);
    EXPECT_EQ(job.getColumn(1).getInt(), 2);
    EXPECT_EQ(job.getColumn(2).getInt(), 0);
    EXPECT_GE(job.getColumn(3).getInt64(), started);
    EXPECT_LE(job.getColumn(3).getInt64(), job.getColumn(4).getInt64());
    EXPECT_LE(job.getColumn(4).getInt64(), finished);
    // Uppercase hexadecimal groups of 8-4-4-4-12 digits, without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(job.getColumn(5).getString()))
                    .hasMatch());
    const int64_t id = job.getColumn(6).getInt64();
    EXPECT_TRUE(job.getColumn(7).isNull());
    // No second row: the generated jobs are gone and only the clearing job remains.
    EXPECT_FALSE(job.executeStep());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM Events"), 1);
    EXPECT_EQ(scalar(db, "SELECT Id FROM Events"), id);
    EXPECT_GT(id, 400);  // ids are never reused
}

TEST_F(ViewerFileAccess, MissingTableStillEmptiesTheOthersButRecordsNothing) {
    generate(400);
    SQLite::Database(m_path, SQLite::OPEN_READWRITE).exec("DROP TABLE ConfigChanges");
    open();
    // The result is false although the remaining tables do get emptied. Jobs is among those with 0
    // rows, where a successful clearing would have left its one job.
    EXPECT_FALSE(m_db.clearTables());
    m_db.close();
    for (const char* table : {"AvEvents", "Alerts", "Jobs", "DeviceEvents"}) {
        EXPECT_EQ(rows(table), 0) << table;
    }
}

TEST_F(ViewerFileAccess, ReadOnlyConnectionChangesNothing) {
    generate(200);
    const std::string before = readFile(m_path);
    open(true);
    EXPECT_FALSE(m_db.clearTables());
    EXPECT_FALSE(m_db.clearTable("Jobs"));
    m_db.close();
    // Compares the whole file, so even a change outside the row data would be noticed.
    EXPECT_EQ(readFile(m_path), before);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // loads the SQL driver plugins
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
