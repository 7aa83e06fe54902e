// The six log tables in a real SQLite file: the stored schema, the ids and sizes the triggers keep
// in Events, and deletes in both directions.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "logdb/log_records.h"
#include "logdb_test_support.h"
#include "support/temp_dir.h"

using logdbtest::scalar;

namespace {

// SQLite keeps each statement apart, without "IF NOT EXISTS", the double space of "CREATE  INDEX"
// and the closing ";"; from the object's name on, the text stays as written.
std::string normalized(std::string statement) {
    // At most one prefix can match: once it is rewritten, the text starts with "CREATE TABLE ",
    // "CREATE INDEX " or "CREATE TRIGGER " and the object's name, so later rounds leave it alone.
    for (const char* from :
         {"CREATE TABLE IF NOT EXISTS ", "CREATE  INDEX IF NOT EXISTS ", "CREATE TRIGGER IF NOT EXISTS "}) {
        const std::string prefix(from);
        if (statement.compare(0, prefix.size(), prefix) == 0) {
            // Cutting the 14 characters of "IF NOT EXISTS " off the prefix leaves the kind with
            // its trailing space: "CREATE TABLE IF NOT EXISTS " becomes "CREATE TABLE ".
            std::string kind = prefix.substr(0, prefix.size() - std::string("IF NOT EXISTS ").size());
            if (kind == "CREATE  INDEX ") {
                kind = "CREATE INDEX ";
            }
            statement = kind + statement.substr(prefix.size());
        }
    }
    // Only the final ';' goes; those inside a trigger body are part of the stored text and have to
    // stay.
    if (!statement.empty() && statement.back() == ';') {
        statement.pop_back();
    }
    return statement;
}

// Splits a creation text at the statement starts (" CREATE " follows each statement's ';').
std::vector<std::string> statements(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The match begins at the ';', which stays with the statement it ends, and at + 2 skips it and
    // the space. "A; CREATE B;" gives "A;" and "CREATE B;". A ';' inside a trigger body does not
    // split unless " CREATE " follows it.
    for (size_t at; (at = text.find("; CREATE ", start)) != std::string::npos; start = at + 2) {
        out.push_back(text.substr(start, at + 1 - start));
    }
    // The last statement has no successor to end it, so the rest of the text is taken as it is.
    out.push_back(text.substr(start));
    return out;
}

class LogSchema : public ::testing::Test {
protected:
    // Declared before m_db, whose initializer needs the directory; destruction runs in reverse, so
    // the connection closes first.
    TempDir m_dir;
    std::unique_ptr<SQLite::Database> m_db = logdbtest::createLogFile(m_dir.file("vexlogs.sdb"));

    uint64_t insert(CDbRecord& record) { return logdbtest::insertRecord(*m_db, record); }
    int64_t sizeOf(uint64_t id) { return scalar(*m_db, "SELECT Size FROM Events WHERE Id = " + std::to_string(id)); }
    // The argument is pasted in after FROM, so a caller may add a WHERE clause to the table name.
    int64_t rows(const std::string& table) { return scalar(*m_db, "SELECT count(*) FROM " + table); }
};

TEST_F(LogSchema, FileListsSixTablesFiveIndexesFifteenTriggers) {
    std::map<std::string, std::set<std::string>> objects;
    SQLite::Statement query(*m_db, "SELECT type, name FROM sqlite_master");
    while (query.executeStep()) {
        objects[query.getColumn(0).getString()].insert(query.getColumn(1).getString());
    }
    // SQLite creates sqlite_sequence itself for AUTOINCREMENT, hence seven names for six log
    // tables.
    EXPECT_EQ(objects["table"], (std::set<std::string>{"Events", "Jobs", "AvEvents", "ConfigChanges", "Alerts",
                                                       "DeviceEvents", "sqlite_sequence"}));
    std::set<std::string> indexes, triggers;
    for (const char* child : {"Jobs", "AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"}) {
        indexes.insert(std::string("idx_") + child + "_Id");
        for (const char* on : {".OnInsert", ".OnUpdate", ".OnDelete"}) {
            triggers.insert(child + std::string(on));
        }
    }
    // Comparing whole sets also rules out extra indexes, such as the automatic ones SQLite adds
    // for UNIQUE constraints.
    EXPECT_EQ(objects["index"], indexes);
    EXPECT_EQ(objects["trigger"], triggers);
}

TEST_F(LogSchema, StoredSchemaIsTheCreationTexts) {
    std::map<std::string, std::string> stored;
    SQLite::Statement query(*m_db, "SELECT sql FROM sqlite_master WHERE name <> 'sqlite_sequence'");
    while (query.executeStep()) {
        const std::string sql = query.getColumn(0).getString();
        stored[sql] = sql;
    }
    size_t expected = 0;
    for (const CDbTableDef* table : CLogTables::s_LogTables) {
        for (const std::string& statement : statements(table->GetCreateSql())) {
            ++expected;
            EXPECT_EQ(stored.count(normalized(statement)), 1u) << normalized(statement);
        }
    }
    // 6 tables + 5 indexes + 15 triggers. With each text found above, the equal count below shows
    // that the file holds nothing else.
    EXPECT_EQ(expected, 26u);
    EXPECT_EQ(stored.size(), expected);
}

TEST_F(LogSchema, CreationTextsCreateOnlyWhatIsMissing) {
    for (const CDbTableDef* table : CLogTables::s_LogTables) {
        EXPECT_NO_THROW(m_db->exec(table->GetCreateSql()));
    }
    // The 26 created objects plus sqlite_sequence; running the texts a second time added none.
    EXPECT_EQ(scalar(*m_db, "SELECT count(*) FROM sqlite_master"), 27);
}

TEST_F(LogSchema, InsertTriggerGivesTheEventsIdAndSize) {
    // Size = fixed part + the lengths of the variable-length values; NULL counts 0.
    CLogDeviceEvent device("USB stick", "USB\\VID_0781", CLogDeviceEvent::STATE_CONNECTED);
    const uint64_t deviceId = insert(device);
    EXPECT_EQ(sizeOf(deviceId), 24 + 9 + 12);

    CLogDeviceEvent unnamed;  // empty texts count 0 as well
    EXPECT_EQ(sizeOf(insert(unnamed)), 24);

    CLogMalwareEventBase event("/a'b", "M_%", CLogMalwareEventBase::ACTION_DELETE, true, {}, nullptr);
    const uint64_t eventId = insert(event);
    // Path 4, malware name 3, empty scan id 0, digest 20: 67 in all. The quote and the % count as
    // ordinary characters.
    EXPECT_EQ(sizeOf(eventId), 40 + 4 + 3 + 0 + 20);  // the digest is always 20 bytes

    m_db->exec("UPDATE AvEvents SET ScanId = NULL, Sha1Hash = NULL, Malware = 'xy' WHERE Id = " +
               std::to_string(eventId));
    // Both NULLs drop to 0 and the new name counts 2, so the size falls from 67 to 46.
    EXPECT_EQ(sizeOf(eventId), 40 + 4 + 2);  // the update trigger follows the row

    CLogJobBase job(CLogJobBase::JOB_AV_SCAN, "scan");
    job.m_uid = "U";
    EXPECT_EQ(sizeOf(insert(job)), 56 + 4 + 1);

    CLogConfigChangedBase change;  // the Uid column holds the 36-character UUID text
    EXPECT_EQ(sizeOf(insert(change)), 40 + 36);

    CLogAvAlert alert("advice", "question?", 123456);
    EXPECT_EQ(sizeOf(insert(alert)), 48 + 9 + 6 + 6);  // TreatUid holds the id's 6 digits

    // Ids follow the Events rows in logging order, whatever the child table.
    EXPECT_EQ(scalar(*m_db, "SELECT Id FROM DeviceEvents WHERE rowid = 1"), static_cast<int64_t>(deviceId));
    // The unnamed device event was inserted in between and took the id after deviceId.
    EXPECT_EQ(eventId, deviceId + 2);
    EXPECT_EQ(scalar(*m_db, "SELECT count(*) FROM Events"), 6);
    // The highest id handed out equals the row count, so no id was skipped and the UPDATE above
    // added no Events row.
    EXPECT_EQ(scalar(*m_db, "SELECT seq FROM sqlite_sequence WHERE name = 'Events'"), 6);
}

TEST_F(LogSchema, DeletingAChildRowRemovesOnlyItsEventsRow) {
    CLogMalwareEventBase a, b;
    CLogDeviceEvent d;
    const uint64_t aId = insert(a);
    const uint64_t bId = insert(b);
    insert(d);
    m_db->exec("DELETE FROM AvEvents WHERE Id = " + std::to_string(aId));
    // The delete names only the child table; its trigger has to remove the matching Events row.
    EXPECT_EQ(rows("Events WHERE Id = " + std::to_string(aId)), 0);
    EXPECT_EQ(rows("Events"), 2);
    EXPECT_EQ(rows("AvEvents WHERE Id = " + std::to_string(bId)), 1);
    EXPECT_EQ(rows("DeviceEvents"), 1);
}

TEST_F(LogSchema, DeletingEventsCascadesIntoEveryChildTable) {
    for (int round = 0; round < 2; ++round) {
        CLogJobBase job;
        CLogMalwareEventBase event;
        CLogConfigChangedBase change;
        CLogAvAlert alert;
        CLogDeviceEvent device;
        insert(job);
        insert(event);
        insert(change);
        insert(alert);
        insert(device);
    }
    // Each round adds one record per child table, so ids 1 to 5 are the first round and 6 to 10
    // the second.
    m_db->exec("DELETE FROM Events WHERE Id <= 5");
    for (const char* child : {"Jobs", "AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(rows(child), 1);
        // A count of 1 alone would not tell which row survived; the smallest id shows that it is
        // the second round's.
        EXPECT_GT(scalar(*m_db, std::string("SELECT min(Id) FROM ") + child), 5);
    }
    EXPECT_EQ(rows("Events"), 5);
}

TEST_F(LogSchema, IntegerInTreatUidReadsBackAsTheInteger) {
    CLogAvAlert alert("", "", 9007199254740993ull);  // more digits than a double holds
    const uint64_t id = insert(alert);
    SQLite::Statement query(*m_db, "SELECT typeof(TreatUid), TreatUid FROM Alerts WHERE Id = " + std::to_string(id));
    ASSERT_TRUE(query.executeStep());
    // The column turns the bound integer into text, which keeps every digit. The value is 2^53 +
    // 1, so a detour through a double would read back as 9007199254740992.
    EXPECT_EQ(query.getColumn(0).getString(), "text");
    EXPECT_EQ(query.getColumn(1).getInt64(), 9007199254740993ll);
}

}  // namespace
