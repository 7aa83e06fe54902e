// The generated SQL texts of field and table definitions, and of the six log tables, against
// golden texts: they are the log file's schema and must not change by a single space.
#include <gtest/gtest.h>

#include <string>

#include "logdb/log_records.h"
#include "logdb/log_tables.h"

namespace {

// Compares the SQL that table and field definitions generate with texts written out here,
// character by character; no database is opened and no statement is run. Two helpers rebuild the
// text a child of Events must have: childTable gives the table, childTail its index and triggers,
// and the child table test joins them. DeviceEvents is spelled out without the helpers, which
// checks the pattern independently of them. The later tests build small definitions by hand for
// cases the log tables lack, such as no key, no parent or an unknown type.
const std::string G(42, ' ');  // the run of spaces between the pieces of a trigger

// The child table texts after the table itself: its Id index and its three triggers.
std::string childTail(const std::string& t, const std::string& z) {
    // The triggers keep one Events row per child row. On insert the order matters: the Events row
    // comes first, because last_insert_rowid() then yields its new Id, which is written back into
    // the child row. That row is found by rowid, as the child's Id is an ordinary column and not
    // yet the final value. z is the size expression, used by both the insert and the update
    // trigger, so the stored Size follows later edits.
    return " CREATE  INDEX IF NOT EXISTS [idx_" + t + "_Id] ON [" + t + "] (Id);" + " CREATE TRIGGER IF NOT EXISTS [" +
           t + ".OnInsert]" + G + "AFTER INSERT" + G + "ON " + t + G + "BEGIN" + G +
           "INSERT INTO Events (Size) VALUES (" + z + ");" + G + "UPDATE " + t +
           " SET Id = last_insert_rowid() WHERE rowid = NEW.rowid;" + G + "END;" + " CREATE TRIGGER IF NOT EXISTS [" +
           t + ".OnUpdate]" + G + "AFTER UPDATE" + G + "ON " + t + G + "BEGIN" + G + "UPDATE Events SET Size = " + z +
           " WHERE Id = OLD.Id;" + G + "END;" + " CREATE TRIGGER IF NOT EXISTS [" + t + ".OnDelete]" + G +
           "AFTER DELETE" + G + "ON " + t + G + "BEGIN" + G + "DELETE FROM Events WHERE Id = OLD.Id;" + G + "END;";
}

// The foreign key works in the opposite direction to the OnDelete trigger: deleting the Events row
// removes the child row, while the trigger removes the Events row when the child goes. The space
// before the comma belongs to the expected text.
std::string childTable(const std::string& t, const std::string& columns) {
    return "CREATE TABLE IF NOT EXISTS [" + t + "] (" + columns +
           " , FOREIGN KEY (Id) REFERENCES Events (Id) ON DELETE CASCADE);";
}

TEST(LogTableTexts, DeviceEventsCreationTextPieceByPiece) {
    // Each fixed-size column counts 8 bytes and each text column its own length. Here Id, LogDate
    // and State give 3 * 8 = 24, and Name and Identifier are added by length. ifnull is needed
    // because length(NULL) is NULL, which would turn the whole sum into NULL.
    const std::string z = "24  + ifnull(length(NEW.Name), 0) + ifnull(length(NEW.Identifier), 0)";
    const std::string expected =
        "CREATE TABLE IF NOT EXISTS [DeviceEvents] ([Id] INTEGER,[LogDate] INT,[Name] TEXT,[Identifier] TEXT,"
        "[State] INT , FOREIGN KEY (Id) REFERENCES Events (Id) ON DELETE CASCADE);"
        " CREATE  INDEX IF NOT EXISTS [idx_DeviceEvents_Id] ON [DeviceEvents] (Id);"
        " CREATE TRIGGER IF NOT EXISTS [DeviceEvents.OnInsert]" +
        G + "AFTER INSERT" + G + "ON DeviceEvents" + G + "BEGIN" + G + "INSERT INTO Events (Size) VALUES (" + z + ");" +
        G + "UPDATE DeviceEvents SET Id = last_insert_rowid() WHERE rowid = NEW.rowid;" + G + "END;" +
        " CREATE TRIGGER IF NOT EXISTS [DeviceEvents.OnUpdate]" + G + "AFTER UPDATE" + G + "ON DeviceEvents" + G +
        "BEGIN" + G + "UPDATE Events SET Size = " + z + " WHERE Id = OLD.Id;" + G + "END;" +
        " CREATE TRIGGER IF NOT EXISTS [DeviceEvents.OnDelete]" + G + "AFTER DELETE" + G + "ON DeviceEvents" + G +
        "BEGIN" + G + "DELETE FROM Events WHERE Id = OLD.Id;" + G + "END;";
    EXPECT_EQ(CLogDeviceEvent::GetTableDef()->GetCreateSql(), expected);
    EXPECT_EQ(CLogDeviceEvent::GetTableDef()->GetFieldsSizeStr(), z);
}

TEST(LogTableTexts, ChildTableCreationTexts) {
    struct Case {
        const CDbTableDef* table;
        std::string name;
        std::string columns;
        std::string z;
    };
    // The leading number in each z is 8 times the count of fixed-size columns: Jobs has 7 (56),
    // AvEvents and ConfigChanges 5 each (40), Alerts 6 (48). Adding an INT column to a table
    // therefore changes its size text as well as its column list. Uid in ConfigChanges is CHAR(0)
    // yet still counts by length, since SQLite does not enforce the declared width.
    const Case cases[] = {
        {CLogJobBase::GetTableDef(), "Jobs",
         "[Id] INTEGER,[LogDate] INT,[JobType] INT,[Name] TEXT,[CompleteDate] INT,[CompleteCode] INT,[OutParam1] "
         "INT,[OutParam2] INT,[Uid] TEXT NOT NULL,[Initiator] TEXT,[RunType] TEXT,[UserName] TEXT",
         "56  + ifnull(length(NEW.Name), 0) + ifnull(length(NEW.Uid), 0) + ifnull(length(NEW.Initiator), 0) + "
         "ifnull(length(NEW.RunType), 0) + ifnull(length(NEW.UserName), 0)"},
        {CLogMalwareEventBase::GetTableDef(), "AvEvents",
         "[Id] INTEGER,[LogDate] INT,[Path] TEXT,[Malware] TEXT,[Action] INT,[Status] INT,[ScanId] TEXT,[AlertId] "
         "INT,[Sha1Hash] BLOB COLLATE BINARY",
         "40  + ifnull(length(NEW.Path), 0) + ifnull(length(NEW.Malware), 0) + ifnull(length(NEW.ScanId), 0) + "
         "ifnull(length(NEW.Sha1Hash), 0)"},
        {CLogConfigChangedBase::GetTableDef(), "ConfigChanges",
         "[Id] INTEGER,[LogDate] INT,[Action] INT,[ChangerType] INT,[ObjectType] INT,[Name] TEXT,[OldValue] "
         "TEXT,[NewValue] TEXT,[Uid] CHAR(0)",
         "40  + ifnull(length(NEW.Name), 0) + ifnull(length(NEW.OldValue), 0) + ifnull(length(NEW.NewValue), 0) + "
         "ifnull(length(NEW.Uid), 0)"},
        {CLogAlertBase::GetTableDef(), "Alerts",
         "[Id] INTEGER,[LogDate] INT,[MessageType] INT,[Question] TEXT,[Advice] TEXT,[Answered] INT,[Answer] "
         "INT,[Flags] INT,[TreatName] TEXT,[TreatUid] TEXT",
         "48  + ifnull(length(NEW.Question), 0) + ifnull(length(NEW.Advice), 0) + ifnull(length(NEW.TreatName), 0) "
         "+ ifnull(length(NEW.TreatUid), 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table->GetTableName(), c.name);
        EXPECT_EQ(c.table->GetFieldsSizeStr(), c.z);
        EXPECT_EQ(c.table->GetCreateSql(), childTable(c.name, c.columns) + childTail(c.name, c.z));
    }
}

TEST(LogTableTexts, EventsTexts) {
    // Events is the parent, so its text ends with the table: no foreign key, index or trigger
    // follows.
    const CDbTableDef* events = CLogEventsIds::GetTableDef();
    EXPECT_STREQ(events->GetCreateSql(),
                 "CREATE TABLE IF NOT EXISTS [Events] ([Id] INTEGER NOT NULL PRIMARY KEY ON CONFLICT FAIL "
                 "AUTOINCREMENT,[Size] INT );");
    // The key goes last here although it is the first column of the table. Insert and update thus
    // take their parameters in the same order: Size is 1 and Id is 2 in both.
    EXPECT_STREQ(events->GetInsertSql(), "INSERT INTO [Events] ([Size],[Id]) VALUES(?,?);");
    EXPECT_STREQ(events->GetSelectSql(), "SELECT [Id],[Size] FROM [Events]");
    EXPECT_STREQ(events->GetSelectExSql(), "SELECT [Id],[Size] FROM [Events] ");
    EXPECT_STREQ(events->GetUpdateSql(), "UPDATE [Events] SET [Size]=?  WHERE [Id]=? ");
    EXPECT_STREQ(events->GetDeleteAllSql(), "DELETE FROM Events ");
    EXPECT_STREQ(events->GetRowCountSql(), "SELECT Count(*) FROM Events");
}

TEST(LogTableTexts, JobsStatementTexts) {
    const CDbTableDef* jobs = CLogJobBase::GetTableDef();
    const std::string list =
        "[Id],[LogDate],[JobType],[Name],[CompleteDate],[CompleteCode],[OutParam1],[OutParam2],[Uid],[Initiator],"
        "[RunType],[UserName]";
    EXPECT_EQ(jobs->GetSelectSql(), "SELECT " + list + " FROM [Jobs]");
    // The extended select is the plain one plus a space, and a select key then adds its own
    // condition with a leading space, hence the two spaces before WHERE. Jobs is looked up by Uid
    // this way, not by its Id.
    EXPECT_EQ(jobs->GetSelectExSql(), "SELECT " + list + " FROM [Jobs]  WHERE [Uid]=?");
    // The 11 other columns keep their table order and Id moves to the end as parameter 12. The
    // update below numbers its parameters the same way, with Id in the condition, so code that
    // binds values by position depends on both texts.
    EXPECT_STREQ(jobs->GetInsertSql(),
                 "INSERT INTO [Jobs] ([LogDate],[JobType],[Name],[CompleteDate],[CompleteCode],[OutParam1],"
                 "[OutParam2],[Uid],[Initiator],[RunType],[UserName],[Id]) VALUES(?,?,?,?,?,?,?,?,?,?,?,?);");
    EXPECT_STREQ(jobs->GetUpdateSql(),
                 "UPDATE [Jobs] SET [LogDate]=?,[JobType]=?,[Name]=?,[CompleteDate]=?,[CompleteCode]=?,"
                 "[OutParam1]=?,[OutParam2]=?,[Uid]=?,[Initiator]=?,[RunType]=?,[UserName]=?  WHERE [Id]=? ");
    EXPECT_STREQ(jobs->GetDeleteAllSql(), "DELETE FROM Jobs ");
    EXPECT_STREQ(jobs->GetRowCountSql(), "SELECT Count(*) FROM Jobs");
}

TEST(LogTableTexts, OnlyJobsHasASelectKey) {
    for (const CDbTableDef* table : CLogTables::s_LogTables) {
        if (std::string(table->GetTableName()) != "Jobs") {
            // The trailing space is added even when no condition follows. Both sides are made
            // strings so that their contents are compared, not their addresses.
            EXPECT_EQ(std::string(table->GetSelectExSql()), std::string(table->GetSelectSql()) + " ");
        }
    }
}

TEST(LogTableTexts, LogTablesInCreationOrder) {
    // Events leads because the triggers of the other five write to it. The schema pass follows
    // this order too, so moving an entry changes which tables exist after a pass that stops
    // halfway.
    const char* const names[] = {"Events", "Jobs", "AvEvents", "ConfigChanges", "Alerts", "DeviceEvents"};
    // This has to be an ASSERT: with fewer entries the loop below would index past the end.
    ASSERT_EQ(CLogTables::s_LogTables.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(CLogTables::s_LogTables[i]->GetTableName(), names[i]);
    }
    // Addresses are compared here: the list must hold the very object GetTableDef returns, not an
    // equal copy.
    EXPECT_EQ(CLogTables::s_LogTables[1], CLogJobBase::GetTableDef());
    // Derived records have no table of their own. An antivirus alert uses the definition of
    // Alerts, and the database clearing record that of Jobs.
    EXPECT_EQ(CLogAvAlert().GetDbTableDef(), CLogAlertBase::GetTableDef());
    EXPECT_EQ(CLogDbClear().GetDbTableDef(), CLogJobBase::GetTableDef());
}

TEST(FieldDef, ColumnTexts) {
    struct Case {
        int type;
        unsigned flags;
        int size;
        const char* expected;
    };
    // Flags add text only for some types. The same 0x47 leaves type 3 at "INT NOT NULL" but gives
    // type 13 the not-null, key, autoincrement and unique clauses, in that order. Types 5, 6 and
    // 13 print the size in brackets, even when it is 0. Type 14 is past the known ones and yields
    // not even the column name, though its not-null flag is still written.
    const Case cases[] = {
        {0, 0x06, 0, "[C] INTEGER NOT NULL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT"},  // types 0-3: no suffix
        {1, 0x12, 0, "[C] INTEGER"},
        {2, 0x01, 0, "[C] DATETIME NOT NULL"},
        {3, 0x47, 0, "[C] INT NOT NULL"},
        {4, 0x00, 0, "[C] INT"},
        {5, 0x00, 32, "[C] VARCHAR(32)"},
        {6, 0x00, 0, "[C] CHAR(0)"},
        {7, 0x81, 0, "[C] TEXT NOT NULL"},
        {8, 0x00, 0, "[C] BLOB COLLATE BINARY"},
        {9, 0x00, 0, "[C] DOUBLE"},
        {10, 0x00, 0, "[C] DATETIME"},
        {11, 0x00, 0, "[C] BLOB COLLATE BINARY"},
        {12, 0x00, 0, "[C] INT"},
        {13, 0x47, 8,
         "[C] VARCHAR(8) COLLATE NOCASE NOT NULL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT UNIQUE ON CONFLICT "
         "REPLACE"},
        {4, 0x30 | 0x80 | 0x100, 0, "[C] INT"},  // index, select-key and unknown bits add nothing here
        {14, 0x00, 0, ""},
        {14, 0x01, 0, " NOT NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const CDbFieldDef field(0, static_cast<CDbFieldDef::enFieldType>(c.type), "C", c.flags, nullptr, c.size);
        EXPECT_EQ(field.GetDef(), c.expected);
    }
}

TEST(TableDef, TableWithoutKeyOrParent) {
    // Type 20 has no column text, yet the field keeps its place: the comma before it stays in the
    // create text, and c appears in the insert, update and select lists. The insert and delete
    // trigger flags produce nothing here, because there is no parent table for a trigger to write
    // to.
    const CDbTableDef table("K",
                            {{0, CDbFieldDef::FT_INT, "a", 0, nullptr, 0},
                             {1, CDbFieldDef::FT_TEXT, "b", 0, nullptr, 0},
                             {2, static_cast<CDbFieldDef::enFieldType>(20), "c", 0, nullptr, 0}},
                            nullptr, CDbTableDef::TRIGGER_ON_INSERT | CDbTableDef::TRIGGER_ON_DELETE);
    EXPECT_STREQ(table.GetCreateSql(), "CREATE TABLE IF NOT EXISTS [K] ([a] INT,[b] TEXT, );");
    EXPECT_STREQ(table.GetInsertSql(), "INSERT INTO [K] ([a],[b],[c]) VALUES(?,?,?);");
    // With neither a key nor a select key there is no condition, so only the two separating spaces
    // remain after the list.
    EXPECT_STREQ(table.GetUpdateSql(), "UPDATE [K] SET [a]=?,[b]=?,[c]=?  ");
    EXPECT_STREQ(table.GetSelectExSql(), "SELECT [a],[b],[c] FROM [K] ");
    EXPECT_EQ(table.GetFieldsSizeStr(), "8  + ifnull(length(NEW.b), 0)");  // the unknown type counts nothing
}

TEST(TableDef, SelectKeysAndIndexes) {
    // Without a key the first select key is also the update condition; the last one selects.
    const CDbTableDef table(
        "T",
        {{0, CDbFieldDef::FT_INT, "a", CDbFieldDef::FLAG_SELECT_KEY, nullptr, 0},
         {1, CDbFieldDef::FT_INT, "b", CDbFieldDef::FLAG_SELECT_KEY, nullptr, 0},
         {2, CDbFieldDef::FT_INT, "c", CDbFieldDef::FLAG_UNIQUE_INDEX, nullptr, 0},
         {3, CDbFieldDef::FT_INT, "d", CDbFieldDef::FLAG_INDEX | CDbFieldDef::FLAG_UNIQUE_INDEX, nullptr, 0}},
        "P", 0);
    // a is both set and compared, so this statement takes five parameters for four columns: 1 to 4
    // for the new values and 5 for the a to look for. In the create text below, d carries both
    // index flags but gets just the unique index.
    EXPECT_STREQ(table.GetUpdateSql(), "UPDATE [T] SET [a]=?,[b]=?,[c]=?,[d]=?  WHERE [a]=? ");
    EXPECT_STREQ(table.GetSelectExSql(), "SELECT [a],[b],[c],[d] FROM [T]  WHERE [b]=?");
    // A parent gives the foreign key; trigger flags 0 give no trigger.
    EXPECT_STREQ(table.GetCreateSql(),
                 "CREATE TABLE IF NOT EXISTS [T] ([a] INT,[b] INT,[c] INT,[d] INT , FOREIGN KEY (Id) REFERENCES P "
                 "(Id) ON DELETE CASCADE);"
                 " CREATE UNIQUE INDEX IF NOT EXISTS [idx_T_cUNIQUE] ON [T] (c);"
                 " CREATE UNIQUE INDEX IF NOT EXISTS [idx_T_dUNIQUE] ON [T] (d);");
    EXPECT_EQ(table.GetFieldsSizeStr(), "32 ");  // no variable-length column: one trailing space
}

TEST(TableDef, FieldAccessAndCopies) {
    const CDbTableDef& jobs = *CLogJobBase::GetTableDef();
    ASSERT_EQ(jobs.GetFieldsCount(), 12u);
    EXPECT_STREQ(jobs.GetFieldDef(8)->m_name, "Uid");
    // Valid indexes run from 0 to 11; the count itself already gives null instead of reading past
    // the end.
    EXPECT_EQ(jobs.GetFieldDef(jobs.GetFieldsCount()), nullptr);
    for (unsigned i = 0; i < jobs.GetFieldsCount(); ++i) {
        // A field's id equals its position, so either can be used to look the field up.
        EXPECT_EQ(jobs.GetFieldDef(i)->m_id, i);
    }

    const CDbTableDef copy(jobs);
    EXPECT_STREQ(copy.GetTableName(), jobs.GetTableName());
    EXPECT_STREQ(copy.GetParentName(), "Events");
    // The braced list needs one common type, so only getters with the same signature can be listed
    // here.
    for (auto text : {&CDbTableDef::GetCreateSql, &CDbTableDef::GetSelectSql, &CDbTableDef::GetSelectExSql,
                      &CDbTableDef::GetInsertSql, &CDbTableDef::GetUpdateSql, &CDbTableDef::GetDeleteAllSql,
                      &CDbTableDef::GetRowCountSql}) {
        // Equal contents at different addresses: the first check compares characters, the second
        // compares the pointers. A copy that shared the texts would be left with dangling pointers
        // once the original was destroyed.
        EXPECT_STREQ((copy.*text)(), (jobs.*text)());
        EXPECT_NE((copy.*text)(), (jobs.*text)());  // its own texts, not the original's
    }
}

}  // namespace
