// The realistic log database generator: every table and record kind, NULLs, awkward texts, times
// over months, loadable rows, and the same file for the same seed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "log_db_generator.h"
#include "logdb/log_records.h"
#include "logdb_test_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

using logdbtest::scalar;

namespace {

// Generates one log database of 1500 rows from a fixed seed for the whole suite, then checks it
// over a read-only connection, with plain SQL and through the record classes. The folder, the
// connection and the returned counts are static, so the fixture's tests all read the same file and
// none may change it. The tests outside the fixture make files of their own, because they need
// several seeds, refused runs or the command-line program.
class LogDbGenerator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        logdbgen::Options options;
        options.path = s_dir->file("generated.sdb");
        options.rows = 1500;
        options.seed = 7;
        s_counts = logdbgen::generate(options);
        // Opening read-only never creates a file, so generate() has to finish first. It also makes
        // an accidental write by a test fail instead of spoiling the shared file.
        s_db = new SQLite::Database(options.path, SQLite::OPEN_READONLY);
    }
    static void TearDownTestSuite() {
        // The connection goes before the folder that holds its file.
        delete s_db;
        delete s_dir;
    }

    // Selects with the record's own table definition and hands each row to Load(). A new Record
    // per row keeps values of an earlier row from carrying over into the next.
    template <typename Record>
    void expectEveryRowLoads() {
        SQLite::Statement query(*s_db, Record::GetTableDef()->GetSelectSql());
        int rows = 0;
        while (query.executeStep()) {
            Record record;
            EXPECT_TRUE(record.Load(query)) << Record::GetTableDef()->GetTableName() << " row " << rows;
            ++rows;
        }
        // Without this an empty table would pass, since the loop would check nothing.
        EXPECT_GT(rows, 0);
    }

    static TempDir* s_dir;
    static SQLite::Database* s_db;
    static logdbgen::Counts s_counts;
};
TempDir* LogDbGenerator::s_dir = nullptr;
SQLite::Database* LogDbGenerator::s_db = nullptr;
logdbgen::Counts LogDbGenerator::s_counts;

TEST_F(LogDbGenerator, WritesEveryKindOfRecord) {
    EXPECT_EQ(s_counts.total(), 1500u);
    const std::pair<const char*, uint64_t> tables[] = {{"Jobs", s_counts.jobs},
                                                       {"AvEvents", s_counts.avEvents},
                                                       {"ConfigChanges", s_counts.configChanges},
                                                       {"Alerts", s_counts.alerts},
                                                       {"DeviceEvents", s_counts.deviceEvents}};
    for (const auto& [table, count] : tables) {
        EXPECT_GT(count, 0u) << table;
        // The counts are unsigned and scalar() is compared as a signed 64-bit value, hence the
        // cast.
        EXPECT_EQ(scalar(*s_db, std::string("SELECT count(*) FROM ") + table), static_cast<int64_t>(count));
    }
    // Events holds one row per record of the five tables, so its size equals the total asked for.
    EXPECT_EQ(scalar(*s_db, "SELECT count(*) FROM Events"), 1500);
    // count(DISTINCT) skips NULLs, so a NULL never passes for one of the expected kinds here or
    // below.
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT JobType) FROM Jobs"), 3);
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT OutParam1) FROM Jobs WHERE JobType = 2"), 3);
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT Action) FROM AvEvents"), 8);
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT Action) FROM ConfigChanges"), 6);
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT MessageType) FROM Alerts"), 6);
    EXPECT_EQ(scalar(*s_db, "SELECT count(DISTINCT State) FROM DeviceEvents"), 3);
    EXPECT_GT(scalar(*s_db, "SELECT count(*) FROM Alerts WHERE Answered = 0"), 0);
    EXPECT_GT(scalar(*s_db, "SELECT count(*) FROM Jobs WHERE CompleteDate = 0"), 0);
    // TreatUid refers to AvEvents.Id; at least one alert must point at an event that really is in
    // the file.
    EXPECT_GT(scalar(*s_db, "SELECT count(*) FROM Alerts WHERE TreatUid IN (SELECT Id FROM AvEvents)"), 0);
}

TEST_F(LogDbGenerator, LeavesNullsWhereTheSchemaAllowsThem) {
    for (const char* column : {"Jobs.Name", "Jobs.OutParam2", "Jobs.UserName", "AvEvents.ScanId", "AvEvents.Sha1Hash",
                               "AvEvents.AlertId", "ConfigChanges.Uid", "ConfigChanges.Name", "Alerts.TreatName",
                               "Alerts.TreatUid", "DeviceEvents.Identifier"}) {
        const std::string name(column);
        // "Jobs.Name" gives the table "Jobs"; the full name still works as a qualified column in
        // the WHERE clause.
        const std::string table = name.substr(0, name.find('.'));
        EXPECT_GT(scalar(*s_db, "SELECT count(*) FROM " + table + " WHERE " + name + " IS NULL"), 0) << column;
    }
    EXPECT_EQ(scalar(*s_db, "SELECT count(*) FROM Jobs WHERE Uid IS NULL"), 0);
}

TEST_F(LogDbGenerator, TextsCarryQuotesPercentUnderscoresAndNonAscii) {
    for (const char* column : {"AvEvents.Path", "AvEvents.Malware", "ConfigChanges.Name", "Jobs.Name"}) {
        const std::string name(column);
        const std::string from = " FROM " + name.substr(0, name.find('.'));
        SCOPED_TRACE(column);
        // Four quotes are SQL's literal for a single quote. instr() searches literally, whereas
        // LIKE would treat the percent sign and underscore of the next checks as wildcards.
        EXPECT_GT(scalar(*s_db, "SELECT count(*)" + from + " WHERE instr(" + name + ", '''') > 0"), 0);
        EXPECT_GT(scalar(*s_db, "SELECT count(*)" + from + " WHERE instr(" + name + ", '%') > 0"), 0);
        EXPECT_GT(scalar(*s_db, "SELECT count(*)" + from + " WHERE instr(" + name + ", '_') > 0"), 0);
        // length() counts characters in a text but bytes in a blob, so the two differ only when a
        // character takes several UTF-8 bytes: "é" is 1 against 2.
        EXPECT_GT(scalar(*s_db,
                         "SELECT count(*)" + from + " WHERE length(" + name + ") < length(CAST(" + name + " AS BLOB))"),
                  0);
    }
}

TEST_F(LogDbGenerator, TimesGrowWithIdsOverMonths) {
    const std::string all =
        "SELECT Id, LogDate FROM Jobs UNION ALL SELECT Id, LogDate FROM AvEvents UNION ALL SELECT Id, LogDate FROM "
        "ConfigChanges UNION ALL SELECT Id, LogDate FROM Alerts UNION ALL SELECT Id, LogDate FROM DeviceEvents";
    SQLite::Statement query(*s_db, "SELECT Id, LogDate FROM (" + all + ") ORDER BY Id");
    int64_t expectedId = 1;
    int64_t previous = 0;
    while (query.executeStep()) {
        // Ids form one sequence across all five tables, from 1 without gaps or repeats: 1, 2, 4
        // would fail at the third row.
        EXPECT_EQ(query.getColumn(0).getInt64(), expectedId++);
        // Equal times are allowed, as several records may fall in the same second.
        EXPECT_GE(query.getColumn(1).getInt64(), previous);
        previous = query.getColumn(1).getInt64();
    }
    // After the loop previous holds the latest LogDate. The span starts at the first AvEvents row,
    // which need not be the first record of all.
    const int64_t span = previous - scalar(*s_db, "SELECT min(LogDate) FROM AvEvents");
    // In seconds the bounds are 10368000 and 20736000, that is 120 and 240 days.
    EXPECT_GT(span, 120 * 86400);
    EXPECT_LT(span, 240 * 86400);
}

TEST_F(LogDbGenerator, EveryRowLoadsThroughTheRecordClasses) {
    expectEveryRowLoads<CLogJobBase>();
    expectEveryRowLoads<CLogMalwareEventBase>();
    expectEveryRowLoads<CLogConfigChangedBase>();
    expectEveryRowLoads<CLogAvAlert>();
    expectEveryRowLoads<CLogDeviceEvent>();
}

TEST(LogDbGeneratorRuns, SameSeedSameFileAndOnlyNewFiles) {
    TempDir dir;
    logdbgen::Options options;
    options.rows = 300;
    options.seed = 99;
    options.path = dir.file("a.sdb");
    logdbgen::generate(options);
    options.path = dir.file("b.sdb");
    logdbgen::generate(options);
    options.seed = 100;
    options.path = dir.file("c.sdb");
    logdbgen::generate(options);
    // The files are compared byte for byte, so nothing that varies between runs, such as the clock
    // or the path, may get into them.
    EXPECT_EQ(readFile(dir.file("a.sdb")), readFile(dir.file("b.sdb")));
    EXPECT_NE(readFile(dir.file("a.sdb")), readFile(dir.file("c.sdb")));

    EXPECT_THROW(logdbgen::generate(options), std::runtime_error);  // c.sdb exists
    // A new path makes sure the next exception comes from the mix, whose weights are all zero, and
    // not from an existing file.
    options.path = dir.file("d.sdb");
    options.mix = logdbgen::Mix{0, 0, 0, 0, 0};
    EXPECT_THROW(logdbgen::generate(options), std::runtime_error);
}

TEST(LogDbGeneratorRuns, CommandLine) {
    TempDir dir;
    const std::string program = LOGDB_GEN_PATH;
    const std::string out = dir.file("av.sdb");
    // Only the second weight is set, so all 50 rows must land in AvEvents, as the two counts below
    // confirm.
    ASSERT_EQ(std::system((program + " --seed 3 --mix 0:1:0:0:0 " + out + " 50 >/dev/null").c_str()), 0);
    SQLite::Database db(out, SQLite::OPEN_READONLY);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM AvEvents"), 50);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM Events"), 50);

    for (const std::string args : {"", "--mix 1:2 x.sdb 5", "x.sdb -5", "x.sdb 5 extra", "--bogus x.sdb 5"}) {
        // system() returns a wait status, from which WEXITSTATUS takes the exit code. Bad usage
        // must give 2.
        const int status = std::system((program + " " + args + " 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    }
    // The arguments are valid here but the output file is already there, which gives 1 and so
    // stays distinct from a usage error.
    EXPECT_EQ(WEXITSTATUS(std::system((program + " " + out + " 5 2>/dev/null").c_str())), 1);  // exists
}

}  // namespace
