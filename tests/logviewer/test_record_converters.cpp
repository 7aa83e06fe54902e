// Column maps and record-to-row conversion of the five log kinds: columns, the exact role set of each
// cell, dates in two zones and the low-32-bit rule, texts cut at a zero byte, and the masked secrets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "logviewer/record_converters.h"

namespace {

using namespace std::chrono;

// Goes through nanoseconds and casts to the clock's own tick, whatever that is. The product must
// fit into 64 bits, which holds up to about 9.2 billion seconds either way; the largest value used
// here is 4294967301.
CDbRecord::time_point atSeconds(int64_t seconds) {
    return CDbRecord::time_point(duration_cast<CDbRecord::time_point::duration>(nanoseconds(seconds * 1000000000LL)));
}

// Sets the local time zone for as long as it lives.
class Zone {
public:
    explicit Zone(const char* tz) {
        const char* old = getenv("TZ");
        // An unset TZ and an empty one mean different zones, so the destructor must know which it
        // was. The text is copied because the pointer from getenv may not survive the setenv
        // below.
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv("TZ", tz, 1);
        // The C library keeps the zone it has read, and tzset makes it read TZ again. The change
        // applies to the whole process, so no other thread should be working with local times
        // meanwhile.
        tzset();
    }
    ~Zone() {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

// Only the keys are collected. A role that is present with an invalid value still counts, which is
// why some tests check isValid as well.
std::set<int> roles(const TableCells::Cell& cell) {
    std::set<int> out;
    for (const auto& entry : cell) {
        out.insert(entry.first);
    }
    return out;
}

// A missing column or role throws from at() and fails the test. An invalid value, however, turns
// into an empty text here, so "" alone does not tell an empty cell from one without a value.
std::string display(const TableRow& row, size_t column) {
    return row.cells.at(column).at(Qt::DisplayRole).toString().toStdString();
}

const std::set<int> kDisplayOnly = {Qt::DisplayRole};
// The roles of a cell that links to another record: the id of that record travels in UserRole,
// beside the text and its colour.
const std::set<int> kRelated = {Qt::DisplayRole, Qt::ForegroundRole, Qt::UserRole};

TEST(ColumnMaps, ColumnsOfEveryKindInOrder) {
    const std::map<std::string, std::pair<ColumnMap*, std::vector<std::string>>> kinds = {
        {"av",
         {EventLogRecordConverer::getColumnMap(),
          {"Id", "LogDate", "Path", "Malware", "Action", "Status", "ScanId", "AlertId"}}},
        {"alerts",
         {AlertLogRecordConverer::getColumnMap(),
          {"Id", "LogDate", "MessageType", "Question", "Advice", "Answered", "Answer", "Flags", "TreatName",
           "TreatUid"}}},
        {"tasks",
         {TaskLogRecordConverer::getColumnMap(),
          {"Id", "LogDate", "JobType", "Name", "CompleteDate", "CompleteCode", "OutParam1", "OutParam2"}}},
        {"config",
         {ConfigLogRecordConverer::getColumnMap(),
          {"Id", "LogDate", "Action", "ChangerType", "ObjectType", "Name", "OldValue", "NewValue", "Uid"}}},
        {"device", {DeviceLogRecordConverer::getColumnMap(), {"Id", "LogDate", "Name", "Identifier", "State"}}},
    };
    for (const auto& [kind, entry] : kinds) {
        const auto& [map, dbColumns] = entry;
        std::vector<std::string> got;
        for (const auto& column : map->columns) {
            got.push_back(column.dbColumn.toStdString());
        }
        EXPECT_EQ(got, dbColumns) << kind;
        ASSERT_EQ(map->modelColumns.size(), map->columns.size()) << kind;
        // Both lists run in parallel, and looking up a header must lead back to its own column. As
        // the database columns of a kind all differ, this also fails if two columns of one kind
        // share a header.
        for (size_t i = 0; i < map->columns.size(); ++i) {
            EXPECT_EQ(map->modelColumns[i], map->columns[i].modelColumn) << kind;
            EXPECT_EQ(map->modelColumnToDbOne(map->columns[i].modelColumn), map->columns[i].dbColumn) << kind;
        }
        EXPECT_EQ(map->modelColumnToDbOne("Date").toStdString(), "LogDate") << kind;
        // The lookup respects letter case, and an unknown header yields a null string, not merely
        // an empty one.
        EXPECT_TRUE(map->modelColumnToDbOne("date").isNull()) << kind;
        EXPECT_TRUE(map->modelColumnToDbOne("Nope").isNull()) << kind;
        EXPECT_TRUE(map->modelColumnToDbOne("").isNull()) << kind;
        ASSERT_NE(map, nullptr) << kind;
    }
    // Repeated calls return the same object, so callers may compare and keep the pointer.
    EXPECT_EQ(EventLogRecordConverer::getColumnMap(), EventLogRecordConverer::getColumnMap());
    // The same header stands for Uid among configuration changes and for TreatName among alerts,
    // so a header must be looked up in the map of its own kind.
    EXPECT_EQ(ConfigLogRecordConverer::getColumnMap()->modelColumnToDbOne("Treat As").toStdString(), "Uid");
    EXPECT_EQ(AlertLogRecordConverer::getColumnMap()->modelColumnToDbOne("Treat As").toStdString(), "TreatName");
    EXPECT_EQ(TaskLogRecordConverer::getColumnMap()->modelColumns[7].toStdString(), "Additional Info");
    EXPECT_EQ(EventLogRecordConverer::getColumnMap()->modelColumns[3].toStdString(), "Malware Name");
}

TEST(RecordConversion, AntivirusEventCellsAndTheAlertLink) {
    Zone utc("UTC");
    CLogMalwareEventBase event;
    event.m_id = 77;
    event.m_logDate = atSeconds(1704067200);
    // The length is given because a constructor that takes only the literal would stop at the zero
    // byte and the cut would go untested: 7 characters, the zero and 6 more make 14.
    event.m_path = std::string("/home/a\0hidden", 14);
    event.m_malware = "EICAR";
    event.m_action = CLogMalwareEventBase::ACTION_DELETE;
    event.m_status = CLogMalwareEventBase::STATUS_FAILURE;
    event.m_scanId = "";
    event.m_alertId = 0;

    TableRow row = EventLogRecordConverer::convertRecord(event);
    EXPECT_EQ(row.id, 77u);
    ASSERT_EQ(row.cells.size(), 8u);
    // Stops before the last column, whose link cell has more roles and is checked below.
    for (size_t c = 0; c < 7; ++c) {
        EXPECT_EQ(roles(row.cells[c]), kDisplayOnly) << c;
    }
    // toULongLong would also convert a text or a smaller integer, so the stored type is checked
    // separately from the value.
    EXPECT_EQ(row.cells[0].at(Qt::DisplayRole).userType(), QMetaType::ULongLong);
    EXPECT_EQ(row.cells[0].at(Qt::DisplayRole).toULongLong(), 77u);
    EXPECT_EQ(display(row, 1), "01/01/2024 00:00:00");
    EXPECT_EQ(display(row, 2), "/home/a");  // cut at the zero byte
    EXPECT_EQ(display(row, 3), "EICAR");
    EXPECT_EQ(display(row, 4), "Delete");
    EXPECT_EQ(display(row, 5), "Failure");
    EXPECT_EQ(display(row, 6), "");

    // Alert id 0 means no related alert. The cell keeps its three roles, but text and colour are
    // invalid values, while UserRole still holds a valid 0.
    EXPECT_EQ(roles(row.cells[7]), kRelated);
    EXPECT_FALSE(row.cells[7].at(Qt::DisplayRole).isValid());
    EXPECT_FALSE(row.cells[7].at(Qt::ForegroundRole).isValid());
    EXPECT_EQ(row.cells[7].at(Qt::UserRole).userType(), QMetaType::ULongLong);
    EXPECT_EQ(row.cells[7].at(Qt::UserRole).toULongLong(), 0u);

    // Any other id brings the link to life: the same roles now carry a text, the blue colour and
    // the id itself.
    event.m_alertId = 42;
    row = EventLogRecordConverer::convertRecord(event);
    EXPECT_EQ(roles(row.cells[7]), kRelated);
    EXPECT_EQ(display(row, 7), "Related alert");
    EXPECT_EQ(row.cells[7].at(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(row.cells[7].at(Qt::UserRole).toULongLong(), 42u);
}

TEST(RecordConversion, AlertCellsWithAnEmptyCellForAnUnansweredAlertAndTheEventLink) {
    Zone utc("UTC");
    CLogAvAlert alert;
    alert.m_id = 5;
    alert.m_alertType = static_cast<enAlertType>(5);  // no text
    alert.m_question = "Block 'x'?";
    alert.m_advice = "Block it";
    alert.m_answer = CLogAlertBase::ANSWER_QUARANTINE;
    // 1280 is 1024 + 256, so two bits are set, and the converter gives no text for such a
    // combination.
    alert.m_flags = 1280;
    alert.m_treatName = "Trusted";
    alert.m_eventId = 9;

    const TableRow row = AlertLogRecordConverer::convertRecord(alert);
    ASSERT_EQ(row.cells.size(), 10u);
    for (size_t c = 0; c < 9; ++c) {
        EXPECT_EQ(roles(row.cells[c]), kDisplayOnly) << c;
    }
    // A type without a text gives an invalid value, while the unanswered time below is a valid
    // empty text; display() would show both as "".
    EXPECT_FALSE(row.cells[2].at(Qt::DisplayRole).isValid());
    EXPECT_EQ(row.cells[2].count(Qt::UserRole), 0u);
    EXPECT_EQ(display(row, 3), "Block 'x'?");
    EXPECT_EQ(display(row, 4), "Block it");
    EXPECT_EQ(display(row, 5), "");  // not answered (time 0): an empty cell, not the epoch
    EXPECT_EQ(display(row, 6), "Quarantine");
    EXPECT_FALSE(row.cells[7].at(Qt::DisplayRole).isValid());  // two flags at once
    EXPECT_EQ(display(row, 8), "Trusted");
    EXPECT_EQ(roles(row.cells[9]), kRelated);
    EXPECT_EQ(display(row, 9), "Related event");
    EXPECT_EQ(row.cells[9].at(Qt::UserRole).toULongLong(), 9u);
}

TEST(RecordConversion, TaskCompletionAndCode) {
    Zone utc("UTC");
    struct Case {
        int64_t completedSeconds;
        uint32_t code;
        const char* completed;
        const char* codeText;
    };
    // The code is always written with eight hex digits, so 255 becomes 0x000000ff. The second time
    // is 60 seconds after midnight of 1 January 2024. The third is 2 to the power of 32: its low
    // half is 0, so the task counts as not completed although the full value is not 0.
    const Case cases[] = {
        {0, 0, "", "0x00000000"},
        {1704067260, 255, "01/01/2024 00:01:00", "0x000000ff"},
        {4294967296LL, 0xFFFFFFFFu, "", "0xffffffff"},  // the low 32 bits of the seconds are 0
    };
    for (const Case& c : cases) {
        CLogJobBase job(CLogJobBase::JOB_AV_SCAN, "Full scan");
        job.m_completeDate = atSeconds(c.completedSeconds);
        job.m_completeCode = c.code;
        job.m_outParam1 = 10;
        job.m_outParam2 = 1;
        const TableRow row = TaskLogRecordConverer::convertRecord(job);
        ASSERT_EQ(row.cells.size(), 8u);
        for (const auto& cell : row.cells) {
            EXPECT_EQ(roles(cell), kDisplayOnly);
        }
        const QVariant completed = row.cells[4].at(Qt::DisplayRole);
        // An unfinished task has an empty text and not an invalid value. The comparison of texts
        // below could not tell them apart.
        EXPECT_TRUE(completed.isValid());
        EXPECT_EQ(completed.toString().toStdString(), c.completed);
        EXPECT_EQ(display(row, 5), c.codeText);
        EXPECT_EQ(display(row, 2), "Antivirus Scan");
        EXPECT_EQ(display(row, 3), "Full scan");
    }
}

TEST(RecordConversion, ConfigValuesNumericOrTextAndTheSecretsMasked) {
    CLogConfigChangedBase change;
    change.m_action = LOG_CHANGE_OPTION_CHANGED;
    change.m_objectType = static_cast<enLogObjectType>(0);
    // Numbers and texts are both filled in, with different contents, so the cells reveal which
    // pair the converter picked.
    change.m_oldInt = 1;
    change.m_newInt = 4;
    change.m_oldValue = "old text";
    change.m_newValue = "new text";
    // Confirms the precondition of this half: with this action and object type the record counts
    // as numeric, and 1 and 4 are shown as the names of modes.
    ASSERT_TRUE(change.IsNumericOptChanged());
    TableRow row = ConfigLogRecordConverer::convertRecord(change);
    ASSERT_EQ(row.cells.size(), 9u);
    for (const auto& cell : row.cells) {
        EXPECT_EQ(roles(cell), kDisplayOnly);
    }
    EXPECT_EQ(display(row, 2), "Option Changed");
    EXPECT_EQ(display(row, 3), "User");
    EXPECT_EQ(display(row, 4), "Firewall: Mode");
    EXPECT_EQ(display(row, 6), "Training Mode");
    EXPECT_EQ(display(row, 7), "Block All");
    EXPECT_EQ(display(row, 8), "00000000-0000-0000-0000-000000000000");

    // Only the action changes. The numbers are still set, yet the texts are shown now.
    change.m_action = LOG_CHANGE_OBJECT_CHANGED;
    row = ConfigLogRecordConverer::convertRecord(change);
    EXPECT_EQ(display(row, 6), "old text");
    EXPECT_EQ(display(row, 7), "new text");

    const std::string mask = ConfigLogRecordConverer::kSecretMask;
    // With an empty mask, the comparisons below would accept blank cells as masked ones.
    ASSERT_FALSE(mask.empty());
    // Both object types hold secrets. The two values differ in length, 7 and 6 characters, yet
    // give the same mask, so the cell does not betray the length either.
    for (int secret : {187, 191}) {
        CLogConfigChangedBase password;
        password.m_action = LOG_CHANGE_OPTION_CHANGED;
        password.m_objectType = static_cast<enLogObjectType>(secret);
        password.m_oldValue = "hunter2";
        password.m_newValue = "s3cret";
        row = ConfigLogRecordConverer::convertRecord(password);
        EXPECT_EQ(display(row, 6), mask) << secret;
        EXPECT_EQ(display(row, 7), mask) << secret;
        // Looks through every role of every cell, not just the displayed text, so a secret passed
        // along under another role would be found too.
        for (const auto& cell : row.cells) {
            for (const auto& entry : cell) {
                const std::string shown = entry.second.toString().toStdString();
                EXPECT_EQ(shown.find("hunter2"), std::string::npos) << secret;
                EXPECT_EQ(shown.find("s3cret"), std::string::npos) << secret;
            }
        }
        // The mask stands only for a value that exists: the emptied old value shows as empty,
        // while the new one stays masked. A reader can thus tell that a password was set for the
        // first time.
        password.m_oldValue.clear();
        row = ConfigLogRecordConverer::convertRecord(password);
        EXPECT_EQ(display(row, 6), "") << "an empty secret stays empty";
        EXPECT_EQ(display(row, 7), mask);
    }
}

TEST(RecordConversion, DeviceEventCells) {
    // 0x0C is 0x04 + 0x08, two states at once. Unlike the alert flags, they are shown together,
    // joined by a slash.
    const CLogDeviceEvent device("Stick", "USB\\VID_1", static_cast<CLogDeviceEvent::EStateFlag>(0x0C));
    const TableRow row = DeviceLogRecordConverer::convertRecord(device);
    ASSERT_EQ(row.cells.size(), 5u);
    for (const auto& cell : row.cells) {
        EXPECT_EQ(roles(cell), kDisplayOnly);
    }
    EXPECT_EQ(display(row, 2), "Stick");
    EXPECT_EQ(display(row, 3), "USB\\VID_1");
    EXPECT_EQ(display(row, 4), "Connected/Blocked");
}

TEST(RecordConversion, DatesInLocalTimeAcrossADaylightSavingChangeAndTheLow32Bits) {
    struct Case {
        const char* zone;
        int64_t seconds;
        const char* shown;
    };
    // Berlin goes from 01:59:59 straight to 03:00:00 in March, so one second in the data moves the
    // shown time by an hour and a second. For the low 32 bits, 4294967301 leaves 5, and -1 becomes
    // 4294967295, the last second that fits, in the year 2106.
    const Case cases[] = {
        {"UTC", 0, "01/01/1970 00:00:00"},
        {"UTC", 1704067199, "12/31/2023 23:59:59"},
        {"Europe/Berlin", 1711846799, "03/31/2024 01:59:59"},  // the last second of winter time
        {"Europe/Berlin", 1711846800, "03/31/2024 03:00:00"},  // the first of summer time
        {"Europe/Berlin", 1729990800, "10/27/2024 02:00:00"},  // back to winter time
        {"UTC", 4294967296LL + 5, "01/01/1970 00:00:05"},      // only the low 32 bits count
        {"UTC", -1, "02/07/2106 06:28:15"},                    // as unsigned seconds
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each case restores the former zone before the next one sets
        // its own.
        Zone zone(c.zone);
        CLogDeviceEvent device;
        device.m_logDate = atSeconds(c.seconds);
        EXPECT_EQ(display(DeviceLogRecordConverer::convertRecord(device), 1), c.shown) << c.zone << " " << c.seconds;
    }
}

TEST(RecordConversion, DateCellIsTheTextQtGivesForTheLocalTime) {
    // Lord Howe shifts its clocks by half an hour only, which catches code that assumes whole
    // hours.
    for (const char* tz : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
        Zone zone(tz);
        std::vector<int64_t> seconds = {0, 1, 4294967295LL, 1711846799, 1711846800, 1729990799, 1729990800};
        // The step is 15553 seconds, or 4 hours, 19 minutes and 13 seconds, so the samples drift
        // through the hours, minutes and seconds of the day. That makes about 2030 samples per
        // zone; the fixed values above add the edges of the range and of summer time.
        for (int64_t s = 1704067200; s < 1735689600; s += 37 * 60 * 7 + 13) {  // 2024, in uneven steps
            seconds.push_back(s);
        }
        for (int64_t s : seconds) {
            CLogDeviceEvent device;
            device.m_logDate = atSeconds(s);
            QDateTime qt;
            // Every sample fits into 32 unsigned bits, so the cast loses nothing. Qt shows the
            // result in local time, hence in the zone set above.
            qt.setTime_t(static_cast<uint>(s));
            // ASSERT ends the test at the first difference, where EXPECT could print thousands;
            // the Zone destructor still runs and restores TZ.
            ASSERT_EQ(display(DeviceLogRecordConverer::convertRecord(device), 1),
                      qt.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")).toStdString())
                << tz << " " << s;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
