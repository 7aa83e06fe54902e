// The log record classes: save and load round trips through a real file, their constructors and
// setters, and the edge values of each kind.
#include <gtest/gtest.h>

#include <limits>

#include "logdb/log_records.h"
#include "logdb_test_support.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using logdbtest::scalar;

namespace {

using time_point = CDbRecord::time_point;
// Takes whole seconds from the epoch, negative for times before 1970. The tests use fixed times
// made here, so a loaded date can be compared exactly with the one that was saved.
time_point seconds(int64_t s) {
    return CDbRecord::FromSeconds(s);
}
const auto kEpoch = time_point{};

// Each test gets its own directory and a new log file, so ids start afresh and whole-table queries
// see just that test's rows. Members are destroyed in reverse order, so the connection in m_db
// closes before m_dir goes; keep m_dir declared first.
class LogRecords : public ::testing::Test {
protected:
    TempDir m_dir;
    std::unique_ptr<SQLite::Database> m_db = logdbtest::createLogFile(m_dir.file("vexlogs.sdb"));
    LogCapture m_log;

    // Inserts through the table's insert text, then loads the row back through its select text.
    template <typename Record>
    Record roundTrip(Record& record) {
        // The insert helper hands back the row's id, which is all that is carried over. The
        // returned record is built from the file alone, so a field that Save or Load misses shows
        // up as a difference from the original.
        return loadById<Record>(logdbtest::insertRecord(*m_db, record));
    }

    template <typename Record>
    Record loadById(uint64_t id, bool expectLoaded = true) {
        // The table's select text ends before any WHERE or ORDER BY, and callers here append their
        // own. A clause added to that text would break this query and the ordered one further
        // down.
        SQLite::Statement select(
            *m_db, std::string(Record::GetTableDef()->GetSelectSql()) + " WHERE Id = " + std::to_string(id));
        Record loaded;
        // A function that returns a value can't use the ASSERT macros, so a missing row is only
        // recorded as a failure here and Load still runs on the statement.
        EXPECT_TRUE(select.executeStep());
        EXPECT_EQ(loaded.Load(select), expectLoaded);
        return loaded;
    }
};

TEST_F(LogRecords, JobRoundTrip) {
    CLogAvScan job(UUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), "Custom scan: /home/o'brien/100%_ü");
    job.m_logDate = seconds(1709622249);
    // The arguments are the first count, the second count and the completion code. Read back as
    // signed 32-bit values, 4000000000 would turn into -294967296 and 0xFFFFFFFF into -1.
    job.UpdateComplete(4000000000u, 7, 0xFFFFFFFFu);  // unsigned values above the signed 32-bit range
    // The fixed date has to come after UpdateComplete, which stamps a time of its own. Set before
    // it, the date would already mark the job as completed.
    job.m_completeDate = seconds(1709625849);
    job.UpdateInitiator("Scheduler");
    job.UpdateRunType("On boot");
    job.UpdateUserName("jürgen");

    const CLogJobBase loaded = roundTrip(job);
    EXPECT_NE(loaded.m_id, 0u);
    EXPECT_EQ(loaded.m_logDate, job.m_logDate);
    EXPECT_EQ(loaded.m_jobType, CLogJobBase::JOB_AV_SCAN);
    EXPECT_EQ(loaded.m_name, job.m_name);
    EXPECT_EQ(loaded.m_completeDate, job.m_completeDate);
    EXPECT_EQ(loaded.m_completeCode, 0xFFFFFFFFu);
    EXPECT_EQ(loaded.m_outParam1, 4000000000u);
    EXPECT_EQ(loaded.m_outParam2, 7u);
    EXPECT_EQ(loaded.m_uid, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(loaded.m_initiator, "Scheduler");
    EXPECT_EQ(loaded.m_runType, "On boot");
    EXPECT_EQ(loaded.m_userName, "jürgen");
    EXPECT_TRUE(loaded.m_scanUuid.isEmpty());                                 // memory only
    EXPECT_EQ(scalar(*m_db, "SELECT CompleteCode FROM Jobs"), 0xFFFFFFFFll);  // stored non-negative
}

TEST_F(LogRecords, JobSelectByKeyAndUpdateShareTheBinding) {
    CLogJobBase job(CLogJobBase::JOB_AV_UPDATE, "update");
    job.UpdateUid("key'1");
    const CLogJobBase stored = roundTrip(job);

    SQLite::Statement select(*m_db, CLogJobBase::GetTableDef()->GetSelectExSql());
    // Save binds both statements of this test, and the operation tells it which parameters the
    // statement has: OPER_SELECT_KEY for the lookup, OPER_FULL for the update. The quote in the
    // uid checks that the key is bound as a value and not pasted into the SQL text.
    job.Save(select, CDbRecord::OPER_SELECT_KEY);
    ASSERT_TRUE(select.executeStep());
    CLogJobBase found;
    EXPECT_TRUE(found.Load(select));
    EXPECT_EQ(found.m_id, stored.m_id);

    CLogJobBase changed = stored;
    changed.UpdateName("a longer name");
    SQLite::Statement update(*m_db, CLogJobBase::GetTableDef()->GetUpdateSql());
    changed.Save(update, CDbRecord::OPER_FULL);
    // exec() returns the number of changed rows, so 1 means that the update met the stored row and
    // no other Jobs row.
    EXPECT_EQ(update.exec(), 1);
    EXPECT_EQ(loadById<CLogJobBase>(stored.m_id).m_name, "a longer name");
    // The job's row in Events has the same Id, and its Size follows the texts: 13 is the length of
    // "a longer name" and 5 that of "key'1", on top of a fixed 56. The old name "update" would
    // give 56 + 6 + 5 = 67, so 74 proves that the update refreshed the size.
    EXPECT_EQ(scalar(*m_db, "SELECT Size FROM Events WHERE Id = " + std::to_string(stored.m_id)), 56 + 13 + 5);
}

TEST_F(LogRecords, JobKindsAndCompletion) {
    // The constructor's argument picks the first output parameter: no argument gives 2, an empty
    // text 0 and a path 1. Only the path is a backup target, and it becomes the job's name.
    EXPECT_EQ(CLogDbClear().m_outParam1, 2u);
    EXPECT_EQ(CLogDbClear("").m_outParam1, 0u);
    const CLogDbClear toBackup("/var/backups");
    EXPECT_EQ(toBackup.m_outParam1, 1u);
    EXPECT_EQ(toBackup.m_name, "/var/backups");
    // Copying into CLogJobBase cuts off the derived part, so this also shows that the kind is held
    // in a base field and survives the copy.
    for (const CLogJobBase& job : {CLogJobBase(CLogDbClear()), CLogJobBase(CLogDbClear("")), CLogJobBase(toBackup)}) {
        EXPECT_EQ(job.m_jobType, CLogJobBase::JOB_DB_CLEAR);
    }
    EXPECT_EQ(CLogJobBase().m_jobType, CLogJobBase::JOB_NONE);
    EXPECT_EQ(CLogAvUpdate(17).m_jobType, CLogJobBase::JOB_AV_UPDATE);
    EXPECT_EQ(CLogAvUpdate(17).m_outParam1, 17u);

    CLogJobBase job;
    EXPECT_FALSE(job.IsCompleted());
    job.Complete(5);
    const time_point first = job.GetCompleteTimestamp();
    EXPECT_TRUE(job.IsCompleted());
    job.Complete(7);
    // The first completion wins: after Complete(5) the later codes 7 and 9 are ignored and the
    // time stays, while the text has no such guard.
    job.UpdateComplete(9, "done");
    EXPECT_EQ(job.GetCompleteCode(), 5u);
    EXPECT_EQ(job.GetCompleteTimestamp(), first);
    EXPECT_EQ(job.m_completeText, "done");  // the text is replaced every time
    EXPECT_EQ(job.GetCompleteTimestampStr(), "");

    // A completion time up to 999999 ns after the epoch still counts as not completed.
    job.m_completeDate = kEpoch + std::chrono::microseconds(999);
    EXPECT_FALSE(job.IsCompleted());
    // This is exactly one millisecond, the smallest completion time that counts as completed.
    job.m_completeDate = kEpoch + std::chrono::nanoseconds(1000000);
    EXPECT_TRUE(job.IsCompleted());

    CLogAvScan scan(UUID(), "scan");
    scan.UpdateComplete(1, 1, 3);
    const time_point scanDone = scan.GetCompleteTimestamp();
    scan.UpdateComplete(10, 2, 0);  // the counts move on; code and time stay
    EXPECT_EQ(scan.m_outParam1, 10u);
    EXPECT_EQ(scan.m_outParam2, 2u);
    EXPECT_EQ(scan.GetCompleteCode(), 3u);
    EXPECT_EQ(scan.GetCompleteTimestamp(), scanDone);
    EXPECT_EQ(scan.UpdateFailedStatus(), "");

    CLogAvUpdate update(1);
    update.UpdateComplete(2, 0);
    // The constructor's count stays in the first parameter, and UpdateComplete moves the second
    // from 2 to 3. Code 0 from the first call is kept although 4 follows, so a zero code is a real
    // result and can't serve as a sign of "not completed yet".
    update.UpdateComplete(3, 4);
    EXPECT_EQ(update.m_outParam2, 3u);
    EXPECT_EQ(update.GetCompleteCode(), 0u);
}

TEST_F(LogRecords, MalwareEventRoundTrip) {
    CLogMalwareEventBase::Sha1 sha1;
    for (size_t i = 0; i < sha1.size(); ++i) {
        // The cast wraps past 0xFF: index 15 gives 0xFF, index 16 gives 0x00 and index 19 gives
        // 0x03. The digest thus has two zero bytes, and code that treated it as a C string would
        // lose the rest after index 3.
        sha1[i] = static_cast<unsigned char>(i == 3 ? 0 : 0xF0 + i);  // a zero byte inside the digest
    }
    CLogMalwareEventBase event("/home/李雷/it's 100%_done.exe", "Worm.VBS.Dinihou'a",
                               CLogMalwareEventBase::ACTION_ADD_TO_EXCLUSIONS, false, sha1, "scan-7");
    event.m_logDate = seconds(-86400);  // before 1970
    // This is above the signed 64-bit range of an SQLite integer, so all 64 bits must survive the
    // way into the column and back.
    event.m_alertId = std::numeric_limits<uint64_t>::max() - 1;

    const CLogMalwareEventBase loaded = roundTrip(event);
    EXPECT_NE(loaded.m_id, 0u);
    EXPECT_EQ(loaded.m_logDate, seconds(-86400));
    EXPECT_EQ(loaded.m_path, event.m_path);
    EXPECT_EQ(loaded.m_malware, event.m_malware);
    EXPECT_EQ(loaded.m_action, CLogMalwareEventBase::ACTION_ADD_TO_EXCLUSIONS);
    EXPECT_EQ(loaded.m_status, CLogMalwareEventBase::STATUS_FAILURE);
    EXPECT_EQ(loaded.m_scanId, "scan-7");
    EXPECT_EQ(loaded.m_alertId, event.m_alertId);
    EXPECT_EQ(loaded.m_sha1, sha1);
    // SQLite's length() counts every byte of a blob but stops at the first zero of a text, so 20
    // shows that the digest was stored whole and as a blob.
    EXPECT_EQ(scalar(*m_db, "SELECT length(Sha1Hash) FROM AvEvents"), 20);

    const CLogMalwareEventBase fresh;
    EXPECT_EQ(fresh.m_status, CLogMalwareEventBase::STATUS_SUCCESS);
    // A null scan id becomes an empty text, and the flag before the digest chooses between success
    // and failure.
    const CLogMalwareEventBase noScan("/p", "m", CLogMalwareEventBase::ACTION_DELETE, true, sha1, nullptr);
    EXPECT_EQ(noScan.m_scanId, "");
    EXPECT_EQ(noScan.m_status, CLogMalwareEventBase::STATUS_SUCCESS);
}

TEST_F(LogRecords, MalwareEventDigestShorterLongerOrNull) {
    struct Case {
        const char* value;
        size_t filled;
    };
    // The texts are SQL expressions pasted into the insert, and the number is how many of the
    // digest's 20 bytes the value can fill: 8 of 8, none for NULL, and 20 of the 32 random ones.
    const Case cases[] = {{"x'0102030405060708'", 8}, {"NULL", 0}, {"randomblob(32)", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_db->exec(std::string("INSERT INTO AvEvents (LogDate, Sha1Hash) VALUES (1, ") + c.value + ")");
        // The insert names no Id, so the new row's id is taken from Events, where the newest entry
        // has the highest one. Rows of the earlier cases stay in the file.
        const uint64_t id = static_cast<uint64_t>(scalar(*m_db, "SELECT max(Id) FROM Events"));
        const CLogMalwareEventBase loaded = loadById<CLogMalwareEventBase>(id);
        // For the 32-byte value this loop has nothing to compare; that case shows that a value
        // longer than the array still loads.
        for (size_t i = c.filled; i < loaded.m_sha1.size(); ++i) {
            EXPECT_EQ(loaded.m_sha1[i], 0) << i;  // bytes past the value keep a fresh record's zeros
        }
        if (c.filled == 8) {
            EXPECT_EQ(loaded.m_sha1[0], 1);
            EXPECT_EQ(loaded.m_sha1[7], 8);
        }
        EXPECT_EQ(loaded.m_path, "");  // NULL texts load empty
        EXPECT_EQ(loaded.m_alertId, 0u);
    }
}

TEST_F(LogRecords, AlertRoundTrip) {
    CLogAvAlert alert("Ask your administrator_", "Файл заражён. Что сделать?", 42);
    alert.m_alertType = ALERT_SANDBOX;
    alert.m_flags = CLogAlertBase::FLAG_REMEMBER | CLogAlertBase::FLAG_TRUSTED_PUBLISHER;
    alert.m_treatName = "Installer 'updater'";
    alert.m_logDate = seconds(1000);
    alert.AnsweredQuarantine();
    // Answering stamps the current time, so the fixed time must be set after it.
    alert.m_answeredTime = seconds(1060);

    const CLogAvAlert loaded = roundTrip(alert);
    EXPECT_NE(loaded.m_id, 0u);
    EXPECT_EQ(loaded.GetAlertType(), ALERT_SANDBOX);
    EXPECT_EQ(loaded.m_question, alert.m_question);
    EXPECT_EQ(loaded.m_advice, alert.m_advice);
    EXPECT_EQ(loaded.GetAnsweredTimestamp(), seconds(1060));
    EXPECT_EQ(loaded.m_answer, CLogAlertBase::ANSWER_QUARANTINE);
    // The literal pins the stored bits of the two flags together, so renumbering either constant
    // fails here, as files already written would then be misread.
    EXPECT_EQ(loaded.m_flags, 0x900);
    EXPECT_EQ(loaded.m_treatName, alert.m_treatName);
    EXPECT_EQ(loaded.m_eventId, 42u);
    EXPECT_EQ(loaded.GetAnsweredTimestampStr(), "1060");
    EXPECT_EQ(CLogAvAlert().GetAnsweredTimestampStr(), "0");

    struct Answer {
        void (CLogAvAlert::*answer)();
        CLogAlertBase::enAnswer expected;
    };
    for (const Answer& a : {Answer{&CLogAvAlert::AnsweredDisinfect, CLogAlertBase::ANSWER_DISINFECT},
                            Answer{&CLogAvAlert::AnsweredSkipOnce, CLogAlertBase::ANSWER_SKIP_ONCE},
                            Answer{&CLogAvAlert::AnsweredAddToExlusions, CLogAlertBase::ANSWER_ADD_TO_EXCLUSIONS},
                            Answer{&CLogAvAlert::AnsweredAddToSafeFiles, CLogAlertBase::ANSWER_ADD_TO_TRUSTED_FILES},
                            Answer{&CLogAvAlert::AnsweredFalsePositive, CLogAlertBase::ANSWER_FALSE_POSITIVE}}) {
        // A fresh alert for each answer keeps the answer and time of the previous case from
        // satisfying the checks.
        CLogAvAlert fresh;
        (fresh.*a.answer)();
        EXPECT_EQ(fresh.m_answer, a.expected);
        EXPECT_GT(fresh.GetAnsweredTimestamp(), kEpoch);
    }
}

TEST_F(LogRecords, DeviceEventTakesItsIdFromTheTrigger) {
    CLogDeviceEvent device("Samsung_T7 100%", "usb-Samsung_T7_%_S5TH", static_cast<CLogDeviceEvent::EStateFlag>(0x0C));
    device.m_id = 99;  // Save leaves the Id parameter unbound whatever the record holds
    device.m_logDate = seconds(5);
    const CLogDeviceEvent loaded = roundTrip(device);
    // The file is new, so the first event gets id 1; a 99 here would mean that Save had bound the
    // record's own id.
    EXPECT_EQ(loaded.m_id, 1u);
    EXPECT_EQ(loaded.m_name, device.m_name);
    EXPECT_EQ(loaded.m_identifier, device.m_identifier);
    EXPECT_EQ(loaded.m_state, 0x0C);
    EXPECT_EQ(loaded.m_logDate, seconds(5));
}

TEST_F(LogRecords, ConfigChangeTextAndNumericValues) {
    struct Case {
        CLogConfigChangedBase change;
        const char* storedOld;
        const char* storedNew;
    };
    const UUID object = UUID::generate();
    // Storing the derived changes as CLogConfigChangedBase keeps only the base part, which holds
    // everything Save needs. The lowest 32-bit integer is written as a subtraction because
    // 2147483648 does not fit an int. "12x" sits under a numeric object type on purpose: with an
    // object action it must stay text and not be read as 12.
    const Case cases[] = {
        // 66 is a string option: its values stay texts.
        {CLogStrOptionChangedBase(static_cast<enLogObjectType>(66), "/home/o'brien/*", "*.tmp_%"), "/home/o'brien/*",
         "*.tmp_%"},
        // 38 is not: its values are numbers, stored as their decimal text.
        {CLogIntOptionChangedBase(static_cast<enLogObjectType>(38), 12, -2147483647 - 1), "12", "-2147483648"},
        // Other actions keep texts whatever the object type.
        {CLogObjectChangedBase(static_cast<enLogObjectType>(38), LOG_CHANGE_OBJECT_CHANGED, object, "Profile 'Quick'",
                               "12x", nullptr),
         "12x", ""},
        {CLogStringChangedBase(static_cast<enLogObjectType>(261), LOG_CHANGE_STRING_ADDED, "", "Ёлка"), "", "Ёлка"},
    };
    for (const Case& c : cases) {
        CLogConfigChangedBase change = c.change;
        change.m_logDate = seconds(77);
        SCOPED_TRACE(change.m_objectType);
        const CLogConfigChangedBase loaded = roundTrip(change);
        const std::string id = std::to_string(loaded.m_id);
        // The columns are read directly as well, since a matching mistake in Save and Load would
        // cancel out in the round trip.
        EXPECT_EQ(m_db->execAndGet("SELECT OldValue FROM ConfigChanges WHERE Id = " + id).getString(), c.storedOld);
        EXPECT_EQ(m_db->execAndGet("SELECT NewValue FROM ConfigChanges WHERE Id = " + id).getString(), c.storedNew);
        EXPECT_EQ(loaded.m_action, change.m_action);
        EXPECT_EQ(loaded.m_objectType, change.m_objectType);
        EXPECT_EQ(loaded.m_name, change.m_name);
        EXPECT_EQ(loaded.m_objectUid, change.m_objectUid);
        EXPECT_EQ(loaded.m_oldInt, change.m_oldInt);
        EXPECT_EQ(loaded.m_newInt, change.m_newInt);
        EXPECT_EQ(loaded.m_oldValue, change.m_oldValue);
        EXPECT_EQ(loaded.m_newValue, change.m_newValue);
        EXPECT_EQ(loaded.m_logDate, seconds(77));
    }
    EXPECT_TRUE(m_log.errors().empty());
}

// A row another writer filled with a value that is not a number fails only its own load.
TEST_F(LogRecords, ConfigChangeWithBadNumberFailsOnlyItsLoad) {
    const std::string select = CLogConfigChangedBase::GetTableDef()->GetSelectSql();
    // Inserting by hand puts in values that Save would not write for a numeric option. Type 38
    // makes Load read numbers, while the last row's type 66 keeps the same kind of text valid.
    m_db->exec(
        "INSERT INTO ConfigChanges (LogDate, Action, ObjectType, Name, OldValue, NewValue) VALUES "
        "(1, 3, 38, 'a', ' 7 apples', '8'),"
        "(2, 3, 38, 'b', 'seven', '8'),"
        "(3, 3, 38, 'c', '1', '99999999999'),"
        "(4, 3, 66, 'd', 'seven', 'eight')");
    SQLite::Statement query(*m_db, select + " ORDER BY Id");
    std::vector<bool> results;
    std::vector<CLogConfigChangedBase> loaded;
    while (query.executeStep()) {
        // The record is added before its load is tried, so rows that fail keep their place and
        // loaded[i] matches results[i].
        loaded.emplace_back();
        results.push_back(loaded.back().Load(query));
    }
    EXPECT_EQ(results, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(loaded[0].m_oldInt, 7);  // leading space skipped, reading stops at the first non-digit
    EXPECT_EQ(loaded[0].m_newInt, 8);
    EXPECT_EQ(loaded[1].m_name, "b");  // the rest of the row is there
    EXPECT_EQ(loaded[1].m_oldInt, 0);
    // The two values are converted separately: the bad old value leaves 0 behind, and the new one
    // is still read.
    EXPECT_EQ(loaded[1].m_newInt, 8);
    EXPECT_EQ(loaded[1].m_oldValue, "seven");  // the stored texts stay for whoever shows them
    EXPECT_EQ(loaded[2].m_oldInt, 1);
    EXPECT_EQ(loaded[2].m_newInt, 0);  // out of the 32-bit range
    EXPECT_EQ(loaded[3].m_oldValue, "seven");
    const auto errors = m_log.starting("[CLogConfigChangedBase::Load] Error: record ");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].find("seven"), std::string::npos);  // the value itself is not logged
}

TEST_F(LogRecords, ConfigChangeOptionKindsAndChanger) {
    for (int type : {66, 157, 172, 173, 184, 186, 187, 189, 190, 191, 193, 196, 239, 242, 243, 246, 261}) {
        EXPECT_TRUE(CLogConfigChangedBase::IsStringOption(static_cast<enLogObjectType>(type))) << type;
    }
    // 65 and 67 lie on either side of 66, 156 just below 157 and 262 just above 261, so a range
    // test in place of the exact set would fail here.
    for (int type : {0, 38, 65, 67, 156, 262}) {
        EXPECT_FALSE(CLogConfigChangedBase::IsStringOption(static_cast<enLogObjectType>(type))) << type;
    }
    const int bools[] = {38, 39, 40, 41, 45,  46,  47,  50,  51,  53,  54,  55,  56,  57,  58,
                         59, 62, 63, 65, 169, 175, 177, 179, 180, 211, 231, 238, 241, 262, 263};
    for (int type : bools) {
        EXPECT_TRUE(CLogOptionChangedBase(static_cast<enLogObjectType>(type)).IsBoolOption()) << type;
    }
    EXPECT_FALSE(CLogOptionChangedBase(static_cast<enLogObjectType>(42)).IsBoolOption());
    EXPECT_TRUE(CLogOptionChangedBase(static_cast<enLogObjectType>(42)).IsNumericOptChanged());
    EXPECT_FALSE(CLogOptionChangedBase(static_cast<enLogObjectType>(66)).IsNumericOptChanged());
    // Type 42 counted as numeric two lines earlier; with a string action it does not, so the
    // action matters as well as the type.
    EXPECT_FALSE(CLogStringChangedBase(static_cast<enLogObjectType>(42), LOG_CHANGE_STRING_REMOVED, "a", "b")
                     .IsNumericOptChanged());

    const UUID changer = UUID::generate();
    CLogConfigChangedBase change;
    change.SetChanger(LOG_CHANGER_ADMINISTRATOR, changer);
    EXPECT_EQ(change.m_changerUid, changer);
    // The uid is passed again but must not be kept: only the administrator call stores it, and the
    // switch to a user also clears the one left from before.
    change.SetChanger(LOG_CHANGER_USER, changer);
    EXPECT_EQ(change.m_changerType, LOG_CHANGER_USER);
    EXPECT_TRUE(change.m_changerUid.isEmpty());

    const CLogObjectChangedBase nulls(static_cast<enLogObjectType>(5), LOG_CHANGE_OBJECT_REMOVED, changer, nullptr,
                                      nullptr, nullptr);
    EXPECT_EQ(nulls.m_name, "");
    EXPECT_EQ(nulls.m_objectUid, changer);
}

TEST_F(LogRecords, LoadOfAShortRowFailsAndKeepsWhatItRead) {
    // The row ends after the id, the date and the name. Load reads columns in order, so those
    // fields are already set when the next column turns out to be missing, and the failure comes
    // back as false with one logged error instead of an exception.
    SQLite::Statement query(*m_db, "SELECT 5, 6, 'only three columns'");
    ASSERT_TRUE(query.executeStep());
    CLogDeviceEvent device;
    EXPECT_FALSE(device.Load(query));
    EXPECT_EQ(device.m_id, 5u);
    EXPECT_EQ(device.m_name, "only three columns");
    EXPECT_EQ(m_log.starting("[CLogDeviceEvent::Load] Error: ").size(), 1u);
}

}  // namespace
