// The value texts of the record converters over codes in range, at the edges and in the gaps,
// telling apart a text, a null string, an empty string and an invalid variant.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "logviewer/record_converters.h"

namespace {

// What an operation gives: a text, or one of the three empty forms.
struct Expected {
    // Null and Empty are separate because a null QString also reports itself as empty; Invalid
    // fits a QVariant and never a plain string.
    enum Form { Text, Null, Empty, Invalid } form;
    // Read for the Text form alone; the other forms leave the default in place.
    const char* text = "";
};
// Keeps the pointer and copies nothing, so it has to be given text that outlives the table, such
// as a literal.
Expected text(const char* t) {
    return {Expected::Text, t};
}
const Expected kNull{Expected::Null};
const Expected kEmpty{Expected::Empty};
const Expected kInvalid{Expected::Invalid};

// Tests for null first, since a null string is empty too and would otherwise be shown as
// "<empty>". Real text gets quotes, so a value spelled <null> cannot pass for the marker.
std::string describe(const QString& s) {
    return s.isNull() ? "<null>" : s.isEmpty() ? "<empty>" : "\"" + s.toStdString() + "\"";
}

// Compares descriptions instead of strings: QString equality treats null and empty as the same,
// and a failure message then names the form it got.
void check(const QString& got, const Expected& want, const std::string& what) {
    switch (want.form) {
        case Expected::Text:
            EXPECT_EQ(describe(got), "\"" + std::string(want.text) + "\"") << what;
            break;
        case Expected::Null:
            EXPECT_EQ(describe(got), "<null>") << what;
            break;
        case Expected::Empty:
            EXPECT_EQ(describe(got), "<empty>") << what;
            break;
        // Reaching this means the table asks for something a string cannot be, so the entry fails
        // instead of passing unnoticed.
        case Expected::Invalid:
            ADD_FAILURE() << what << ": a string operation cannot give an invalid variant";
    }
}

// Settles validity first, then the type, and leaves the text to the string overload. For an
// expected invalid variant there is nothing more to compare, hence the early return.
void check(const QVariant& got, const Expected& want, const std::string& what) {
    if (want.form == Expected::Invalid) {
        EXPECT_FALSE(got.isValid()) << what << " gave " << got.toString().toStdString();
        return;
    }
    // A failed ASSERT leaves this function but not the loop that called it, so the remaining codes
    // are still checked.
    ASSERT_TRUE(got.isValid()) << what;
    // toString() would turn a number 5 into "5", so a variant of the wrong type could pass on its
    // text alone.
    EXPECT_EQ(got.userType(), QMetaType::QString) << what;
    check(got.toString(), want, what);
}

// The callers name Result themselves, because it cannot be deduced from a lambda passed as a
// std::function. It also picks the overload of check(): QString cannot be invalid, QVariant can.
template <typename Result>
void runTable(const char* name, const std::function<Result(int)>& op,
              const std::vector<std::pair<int, Expected>>& cases) {
    for (const auto& [code, expected] : cases) {
        // The label reads like a call, for example statusToString(3), and so names the code that
        // failed.
        check(op(code), expected, std::string(name) + "(" + std::to_string(code) + ")");
    }
}

// The codes 0 and 3 sit right beside the two known ones; both give a null string, with no fallback
// text as the action has.
TEST(ValueTexts, AntivirusStatusIsNullOutsideItsSet) {
    runTable<QString>(
        "statusToString",
        [](int c) { return EventLogRecordConverer::statusToString(static_cast<CLogMalwareEventBase::enStatus>(c)); },
        {{1, text("Success")}, {2, text("Failure")}, {0, kNull}, {3, kNull}, {-1, kNull}});
}

// Code 8 is a gap between 7 and 9 and gets the same fallback as codes beyond either end, so the
// result is never null or empty for the codes tried here.
TEST(ValueTexts, AntivirusActionFallsBackToUnknownAction) {
    runTable<QString>(
        "actionToStr",
        [](int c) { return EventLogRecordConverer::actionToStr(static_cast<CLogMalwareEventBase::enAction>(c)); },
        {{1, text("Quarantine")},
         {2, text("Delete")},
         {3, text("Ignore")},
         {4, text("Detect")},
         {5, text("Ask")},
         {6, text("Restore")},
         {7, text("Block")},
         {9, text("Add To Exclusions")},
         {0, text("Unknown action")},
         {8, text("Unknown action")},
         {10, text("Unknown action")},
         {-1, text("Unknown action")}});
}

// The codes 5 and 6 are a gap inside the range. Unknown codes give an invalid variant here, not a
// null string or a fallback text.
TEST(ValueTexts, AlertTypeIsInvalidInItsGaps) {
    runTable<QVariant>("alertTypeToString",
                       [](int c) { return AlertLogRecordConverer::alertTypeToString(static_cast<enAlertType>(c)); },
                       {{0, text("Antivirus Alert")},
                        {1, text("Firewall Alert")},
                        {2, text("Vorpane+ Alert")},
                        {3, text("BO Alert")},
                        {4, text("Execution Alert")},
                        {5, kInvalid},
                        {6, kInvalid},
                        {7, text("Sandbox Alert")},
                        {8, kInvalid},
                        {-1, kInvalid}});
}

// The code is matched as a whole, not bit by bit: 33 is 32 + 1, yet it reads "Quarantine" and not
// "Disinfect" with "Allow". The invalid codes 4, 31, 38 and 130 lie next to the runs of known
// ones, where a range test that is off by one would show.
TEST(ValueTexts, AlertAnswerCoversItsSparseCodes) {
    runTable<QVariant>(
        "answerToString",
        [](int c) { return AlertLogRecordConverer::answerToString(static_cast<CLogAlertBase::enAnswer>(c)); },
        {{0, text("Unknown")},
         {1, text("Allow")},
         {2, text("Deny")},
         {3, text("Treat As")},
         {4, kInvalid},
         {8, text("Sandbox")},
         {16, text("Time-out")},
         {31, kInvalid},
         {32, text("Disinfect")},
         {33, text("Quarantine")},
         {34, text("Skip Once")},
         {35, text("Add To Exclusions")},
         {36, text("Add To Trusted Files")},
         {37, text("False Positive")},
         {38, kInvalid},
         {40, text("Show")},
         {64, text("Skip")},
         {65, text("Terminate")},
         {128, text("Keep inside Sandbox")},
         {129, text("Run outside Sandbox")},
         {130, kInvalid},
         {-1, kInvalid}});
}

// Only an exact flag value has a name. 1280 is 256 + 1024 and 257 is 256 + 1; both contain
// "Remember", and neither gives its text.
TEST(ValueTexts, AlertFlagsNameOnlyASingleFlag) {
    runTable<QVariant>(
        "flagToString",
        [](int c) { return AlertLogRecordConverer::flagToString(static_cast<CLogAlertBase::enFlags>(c)); },
        {{256, text("Remember")},
         {512, text("Restore Point")},
         {1024, text("Submit")},
         {2048, text("Trusted Publisher")},
         {1280, kInvalid},  // Remember and Submit together
         {0, kInvalid},
         {257, kInvalid},
         {4096, kInvalid}});
}

// Two tables with the same six codes but different texts; 6 and -1 are the first codes outside on
// each side.
TEST(ValueTexts, ConfigActionAndChangerAreInvalidOutsideZeroToFive) {
    runTable<QVariant>(
        "actionTypeToString",
        [](int c) { return ConfigLogRecordConverer::actionTypeToString(static_cast<enLogChangeAction>(c)); },
        {{0, text("Object Added")},
         {1, text("Object Changed")},
         {2, text("Object Removed")},
         {3, text("Option Changed")},
         {4, text("String Added")},
         {5, text("String Removed")},
         {6, kInvalid},
         {-1, kInvalid}});
    runTable<QVariant>("changerToStr",
                       [](int c) { return ConfigLogRecordConverer::changerToStr(static_cast<enLogChangerType>(c)); },
                       {{0, text("User")},
                        {1, text("Antivirus Alert")},
                        {2, text("Firewall Alert")},
                        {3, text("Containment Alert")},
                        {4, text("Execution Alert")},
                        {5, text("Administrator")},
                        {6, kInvalid},
                        {-1, kInvalid}});
}

// Takes samples at the ends of runs, such as 12 with a name and 13 without, and then counts the
// names over a wider range.
TEST(ValueTexts, ObjectNamesAtTheirBoundariesAndGaps) {
    runTable<QVariant>("objectToString",
                       [](int c) { return ConfigLogRecordConverer::objectToString(static_cast<enLogObjectType>(c)); },
                       {{-1, kInvalid},
                        {0, text("Firewall: Mode")},
                        {12, text("Firewall: Monitor Non TCP/IP protocols")},
                        {13, kInvalid},
                        {35, kInvalid},
                        {36, text("Antivirus: Mode")},
                        {51, kInvalid},
                        {62, kInvalid},
                        {187, text("Proxy password")},
                        {191, text("Password")},
                        {203, kInvalid},
                        {264, text("Device Control: Enable Device Control ")},  // ends with a blank
                        {266, text("Device Control: Exclusion")},
                        {267, kInvalid}});
    int named = 0;
    // Goes past both ends of the sampled codes. The exact total catches a name added or lost at a
    // code that the samples do not touch.
    for (int code = -5; code <= 300; ++code) {
        named += ConfigLogRecordConverer::objectToString(static_cast<enLogObjectType>(code)).isValid() ? 1 : 0;
    }
    EXPECT_EQ(named, 101);
}

// These tables answer an unknown code with an empty string that is not null, unlike the status and
// device texts, so kEmpty cannot be swapped for kNull here.
TEST(ValueTexts, ModeTablesGiveEmptyStringsOutsideAndInTheirGaps) {
    using C = ConfigLogRecordConverer;
    runTable<QString>("fwModeString", C::fwModeString,
                      {{-1, kEmpty},
                       {0, text("Disabled")},
                       {1, text("Training Mode")},
                       {2, text("Safe Mode")},
                       {3, text("Custom Policy")},
                       {4, text("Block All")},
                       {5, kEmpty}});
    // Code 2 is a gap between two valid modes and gives the same empty string as a code outside.
    runTable<QString>(
        "avModeString", C::avModeString,
        {{0, text("Disabled")}, {1, text("On Access")}, {2, kEmpty}, {3, text("Stateful")}, {4, kEmpty}, {-1, kEmpty}});
    runTable<QString>(
        "avHeurModeString", C::avHeurModeString,
        {{0, text("Off")}, {1, text("Low")}, {2, text("Medium")}, {3, text("High")}, {4, kEmpty}, {-1, kEmpty}});
    // The scale runs downwards, with 0 the highest frequency, while in the heuristics table above
    // a larger code means a higher level.
    runTable<QString>("fwAlertFrequencyString", C::fwAlertFrequencyString,
                      {{0, text("Very High")},
                       {1, text("High")},
                       {2, text("Medium")},
                       {3, text("Low")},
                       {4, text("Very Low")},
                       {5, kEmpty}});
    runTable<QString>("sbTreatUnrecognizedFilesString", C::sbTreatUnrecognizedFilesString,
                      {{0, text("Blocked")},
                       {1, text("Untrusted")},
                       {2, text("Restricted")},
                       {3, text("Limited")},
                       {4, text("Partially Limited")},
                       {5, kEmpty},
                       {-1, kEmpty}});
}

// The object code picks the table and the value is then looked up in it. The value 2 gives "Safe
// Mode" for object 0, an empty string for 36, "Medium" for 48 and "Restricted" for 202.
TEST(ValueTexts, ValueToStrChoosesByTheOptionKind) {
    struct Case {
        int object;
        int value;
        Expected expected;
    };
    // For an on/off option each value but 0 is "On", so 38 gives "On" for 5 and for -1. Object 195
    // has two texts of its own and a null string for the rest. Other objects give the value as a
    // signed decimal, even -1, which has no name.
    const Case cases[] = {
        {0, 2, text("Safe Mode")},
        {0, 9, kEmpty},
        {36, 2, kEmpty},
        {36, 3, text("Stateful")},
        {42, 1, text("Low")},
        {48, 2, text("Medium")},
        {60, 3, text("High")},
        {171, 4, text("Very Low")},
        {202, 2, text("Restricted")},
        {38, 5, text("On")},
        {38, 0, text("Off")},
        {38, -1, text("On")},
        {195, 0, text("Delete")},
        {195, 1, text("Move to a backup folder")},
        {195, 7, kNull},
        {185, 8080, text("8080")},
        {135, -3, text("-3")},
        {266, 1, text("1")},
        {-1, 5, text("5")},
        {2, 0, text("0")},
        {270, 1, text("1")},
    };
    for (const Case& c : cases) {
        check(ConfigLogRecordConverer::valueToStr(c.object, c.value), c.expected,
              "valueToStr(" + std::to_string(c.object) + ", " + std::to_string(c.value) + ")");
    }
}

// The on/off options as the product lists them, in ranges.
std::set<int> switchOptions() {
    std::set<int> out = {1, 50, 63, 168, 169, 188, 192, 197, 198, 238, 241};
    // Both ends of a pair belong to the range, so {3, 12} adds ten codes.
    const std::pair<int, int> ranges[] = {{3, 12},  {38, 41},   {45, 47},   {53, 59},  {67, 71},
                                          {73, 76}, {174, 177}, {179, 183}, {262, 265}};
    for (const auto& [first, last] : ranges) {
        for (int code = first; code <= last; ++code) {
            out.insert(code);
        }
    }
    return out;
}

// Walks the object codes from -1 to 270 and checks that exactly the listed ones are treated as
// on/off options; an option moved to another kind fails here even if no sample covers it.
TEST(ValueTexts, ValueToStrSwitchMembershipOverEveryObjectType) {
    const std::set<int> switches = switchOptions();
    // The eleven single codes and the 46 from the ranges make 57. A duplicate or overlapping entry
    // would vanish in the set and lower this number.
    ASSERT_EQ(switches.size(), 57u);
    // These objects look the value up in texts of their own, so neither "On" nor "7" would be
    // right for them; the test before this one covers them.
    const std::set<int> ownTexts = {0, 36, 42, 48, 60, 171, 195, 202};
    for (int object = -1; object <= 270; ++object) {
        if (ownTexts.count(object)) {
            continue;
        }
        const bool isSwitch = switches.count(object) > 0;
        // The value 7 separates the two kinds clearly: a switch turns it into "On", while a plain
        // number stays "7".
        EXPECT_EQ(ConfigLogRecordConverer::valueToStr(object, 7).toStdString(), isSwitch ? "On" : "7") << object;
        EXPECT_EQ(ConfigLogRecordConverer::valueToStr(object, 0).toStdString(), isSwitch ? "Off" : "0") << object;
    }
}

// Code 3 comes right after the last kind and -1 right before the first; both give an invalid
// variant.
TEST(ValueTexts, JobTypeIsInvalidOutsideItsThreeKinds) {
    runTable<QVariant>(
        "jobTypeToString",
        [](int c) { return TaskLogRecordConverer::jobTypeToString(static_cast<CLogJobBase::enLogJobType>(c)); },
        {{0, text("Antivirus Update")},
         {1, text("Antivirus Scan")},
         {2, text("Log Clearing")},
         {3, kInvalid},
         {-1, kInvalid}});
}

// Builds a job record with just the fields the info texts depend on. The completion time is given
// in nanoseconds since the clock's epoch, and 0 stands for a job that has not completed.
CLogJobBase job(int type, uint32_t param1, uint32_t param2, int64_t completeNs) {
    CLogJobBase j;
    j.m_jobType = static_cast<CLogJobBase::enLogJobType>(type);
    j.m_outParam1 = param1;
    j.m_outParam2 = param2;
    // Converts to the record's own time unit; the cast drops the remainder if that unit is coarser
    // than a nanosecond.
    j.m_completeDate = CDbRecord::time_point(
        std::chrono::duration_cast<CDbRecord::time_point::duration>(std::chrono::nanoseconds(completeNs)));
    return j;
}

// Both texts need a completion time of at least one millisecond after the epoch: 999999 ns gives
// nothing, 1000000 ns gives the text. Past that, the job type decides how the two parameters are
// read.
TEST(ValueTexts, JobInfoNeedsACompletionTimeAndDependsOnTheKind) {
    // Seconds times a billion, worked out in 64 bits because the product is far beyond 32.
    const int64_t done = 1704067200LL * 1000000000LL;
    struct Case {
        CLogJobBase job;
        Expected info;
        Expected additional;
    };
    // For a log clearing the first parameter picks one of three texts, and the second, 9 in these
    // rows, is not used. The largest 32-bit value has to print as 4294967295; read as signed it
    // would be -1.
    const Case cases[] = {
        {job(0, 20240001, 20240002, done), text("Old database 20240001"), text("New database 20240002")},
        {job(1, 1200, 3, done), text("Scanned 1200"), text("Found 3")},
        {job(1, 4294967295u, 0, done), text("Scanned 4294967295"), text("Found 0")},  // unsigned decimal
        {job(2, 0, 9, done), text("Old log file reached size limit and was deleted"), kInvalid},
        {job(2, 1, 9, done), text("Old log file reached size limit and was moved to a backup folder"), kInvalid},
        {job(2, 2, 9, done), text("Logs were cleared by user"), kInvalid},
        {job(2, 3, 9, done), kInvalid, kInvalid},
        {job(2, 2, 9, 0), kInvalid, kInvalid},                              // no completion time
        {job(1, 1200, 3, 999999), kInvalid, kInvalid},                      // just below the threshold
        {job(1, 1200, 3, 1000000), text("Scanned 1200"), text("Found 3")},  // at it
        {job(3, 1, 1, done), kInvalid, kInvalid},
        {job(-1, 1, 1, done), kInvalid, kInvalid},
    };
    for (const Case& c : cases) {
        // The completion time is not part of the label, so the three rows with type 1 and
        // parameter 1200 look alike in a failure message.
        const std::string what =
            "job type " + std::to_string(c.job.m_jobType) + " param " + std::to_string(c.job.m_outParam1);
        check(TaskLogRecordConverer::calculateInfo(c.job), c.info, "calculateInfo: " + what);
        check(TaskLogRecordConverer::calculateAdditionalInfo(c.job), c.additional, "calculateAdditionalInfo: " + what);
    }
}

// Checks the order in which the bits are tested. 0x0E holds 0x02 and 0x04 beside 0x08 and reads as
// allowed; without 0x02, as in 0x0C, it reads as blocked. 0x1A has 0x10 set as well and still
// counts as connected, while 0x12, which lacks 0x08, is disconnected. 0x08 or 0x02 alone gives a
// null string.
TEST(ValueTexts, DeviceStateBitsInTheirOrder) {
    runTable<QString>("stateToString", DeviceLogRecordConverer::stateToString,
                      {{0x0E, text("Connected/Allowed")},  // allowed is tested first
                       {0x0A, text("Connected/Allowed")},
                       {0x0C, text("Connected/Blocked")},
                       {0x12, text("Disconnected")},
                       {0x1A, text("Connected/Allowed")},
                       {0x02, kNull},
                       {0x08, kNull},
                       {0, kNull}});
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No widget is created here, so the core application is enough and no display platform is
    // needed.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
