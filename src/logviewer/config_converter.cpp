// ConfigLogRecordConverer: the configuration changes tab, with the names of the configuration objects
// and the texts of option values.
#include <QCoreApplication>
#include <algorithm>
#include <iterator>

#include "logviewer/converter_support.h"
#include "logviewer/record_converters.h"

namespace {
// Turns one configuration change into a table row, translating its numeric codes into texts. The
// action and changer codes index short arrays, while the object code is looked up in a sorted
// table by binary search. The same object code then decides how the old and new values read: as a
// named level, as On or Off, as a plain number, or as a stored string that is masked for the two
// password types. Codes without a text give an empty cell, so an unexpected record still yields a
// complete row.
const char* const kContext = "CConfigEventModel";
// The context must stay equal to the one in the QT_TRANSLATE_NOOP entries below, since Qt looks a
// translation up by context and source text together. With another context the English text would
// be shown.
QString tr(const char* text) {
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}

// Object types whose values are secrets: their stored texts never reach the screen.
constexpr int kProxyPassword = 187;
// This code and the one above also appear in kObjectNames, where they name the object in its own
// column; here they decide whether its values are masked.
constexpr int kPassword = 191;

// Pairs an object code with its untranslated source text. The table is filled before main()
// chooses a language, so the translation has to wait until objectToString looks the entry up.
struct ObjectName {
    int code;
    const char* text;
};
// Sorted by code.
const ObjectName kObjectNames[] = {
    {0, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Mode")},
    {1, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Auto Rules For Safe Applications")},
    {2, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Alert Timeout")},
    {3, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: ICS Computer")},
    {4, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: TCP Request Alerts")},
    {5, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: UDP Request Alerts")},
    {6, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: ICMP Request Alerts")},
    {7, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Loopback Alerts")},
    {8, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Protect ARP")},
    {9, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Block ARP")},
    {10, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Block Fragmented Packets")},
    {11, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Analyze Protocol")},
    {12, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Monitor Non TCP/IP protocols")},
    {36, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Mode")},
    {37, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Alert Timeout")},
    {38, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Show Alerts")},
    {39, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Scan Memory")},
    {40, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Auto Update")},
    {41, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Auto Quarantine")},
    {42, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Heuristics Level")},
    {43, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Size Limit")},
    {44, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Real-Time Time Limit")},
    {45, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Scan Archives")},
    {46, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Scan Memory")},
    {47, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Auto Update")},
    {48, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Heuristics Level")},
    {49, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Size Limit")},
    {50, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Scan Cloud")},
    {53, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Manual Submit Files")},
    {54, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Scan Archives")},
    {55, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Scan Memory")},
    {56, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Auto Update")},
    {57, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Show Scanning Progress")},
    {58, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Auto Quarantine")},
    {59, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Scan Cloud")},
    {60, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Heuristics Level")},
    {61, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Size Limit")},
    {63, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Scheduled Submit Files")},
    {67, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Mode")},
    {68, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Files Virtualization")},
    {69, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Registry Virtualization")},
    {70, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Sandbox Automatically")},
    {71, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Detect Installers Automatically")},
    {73, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Submit Automatically")},
    {74, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Trust Automatically")},
    {75, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Indicator")},
    {76, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Automatically Scan in cloud")},
    {135, QT_TRANSLATE_NOOP("CConfigEventModel", "Files Group")},
    {136, QT_TRANSLATE_NOOP("CConfigEventModel", "Registry Keys Group")},
    {137, QT_TRANSLATE_NOOP("CConfigEventModel", "COM Interfaces Group")},
    {138, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Predefined Policy")},
    {139, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Application Policy")},
    {140, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Global Policy")},
    {141, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Network Zone")},
    {142, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Port Set")},
    {143, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall Blocked Zone")},
    {155, QT_TRANSLATE_NOOP("CConfigEventModel", "BO Exclusion")},
    {156, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Profile")},
    {157, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Schedule")},
    {158, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Exclusion")},
    {161, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandboxed Application")},
    {168, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Disable Logging")},
    {169, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Disable Logging")},
    {171, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Alert frequency")},
    {172, QT_TRANSLATE_NOOP("CConfigEventModel", "Active configuration index")},
    {174, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Auto detect networks")},
    {175, QT_TRANSLATE_NOOP("CConfigEventModel", "Password protection")},
    {176, QT_TRANSLATE_NOOP("CConfigEventModel", "Firewall: Suppress Alert when password protected")},
    {177, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Suppress Alert when password protected")},
    {179, QT_TRANSLATE_NOOP("CConfigEventModel", "Show balloon messages")},
    {180, QT_TRANSLATE_NOOP("CConfigEventModel", "Auto check updates")},
    {181, QT_TRANSLATE_NOOP("CConfigEventModel", "Enable Tarvel Message Center")},
    {182, QT_TRANSLATE_NOOP("CConfigEventModel", "Use proxy")},
    {183, QT_TRANSLATE_NOOP("CConfigEventModel", "Proxy authentication")},
    {184, QT_TRANSLATE_NOOP("CConfigEventModel", "Proxy server")},
    {185, QT_TRANSLATE_NOOP("CConfigEventModel", "Proxy port")},
    {186, QT_TRANSLATE_NOOP("CConfigEventModel", "Proxy login")},
    {187, QT_TRANSLATE_NOOP("CConfigEventModel", "Proxy password")},
    {188, QT_TRANSLATE_NOOP("CConfigEventModel", "Traffic animation")},
    {189, QT_TRANSLATE_NOOP("CConfigEventModel", "GUI Language")},
    {190, QT_TRANSLATE_NOOP("CConfigEventModel", "GUI theme")},
    {191, QT_TRANSLATE_NOOP("CConfigEventModel", "Password")},
    {192, QT_TRANSLATE_NOOP("CConfigEventModel", "Murivel")},
    {193, QT_TRANSLATE_NOOP("CConfigEventModel", "Updates host")},
    {194, QT_TRANSLATE_NOOP("CConfigEventModel", "Log file size limit")},
    {195, QT_TRANSLATE_NOOP("CConfigEventModel", "Log overflow handling")},
    {196, QT_TRANSLATE_NOOP("CConfigEventModel", "Log backup folder")},
    {197, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Show Alerts")},
    {198, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Enable alerts animation")},
    {199, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Alert Timeout")},
    {202, QT_TRANSLATE_NOOP("CConfigEventModel", "Sandbox: Treat as unrecognized files")},
    {238, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Write to syslog server")},
    {239, QT_TRANSLATE_NOOP("CConfigEventModel", "Syslog server host")},
    {240, QT_TRANSLATE_NOOP("CConfigEventModel", "Syslog server port")},
    {241, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: Write to log File (CEF Format)")},
    {242, QT_TRANSLATE_NOOP("CConfigEventModel", "File logging Path")},
    {262, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: File Rating Enable Cloud Lookup")},
    {263, QT_TRANSLATE_NOOP("CConfigEventModel", "Antivirus: File Rating Show Cloud Alerts")},
    {264, QT_TRANSLATE_NOOP("CConfigEventModel", "Device Control: Enable Device Control ")},
    {265, QT_TRANSLATE_NOOP("CConfigEventModel", "Device Control: Enable Logging")},
    {266, QT_TRANSLATE_NOOP("CConfigEventModel", "Device Control: Exclusion")},
};

// The on/off options, sorted.
const int kSwitchOptions[] = {1,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  38,  39,  40,  41,
                              45,  46,  47,  50,  53,  54,  55,  56,  57,  58,  59,  63,  67,  68,  69,
                              70,  71,  73,  74,  75,  76,  168, 169, 174, 175, 176, 177, 179, 180, 181,
                              182, 183, 188, 192, 197, 198, 238, 241, 262, 263, 264, 265};

// The text of `value` in a table of texts indexed from 0; empty (not null) outside it or for a gap.
QString tableText(std::initializer_list<const char*> texts, int value) {
    // The check comes before the indexing, because a value read from a record may be anything.
    // With four texts the valid values are 0 to 3, and both -1 and 4 give the empty text.
    if (value < 0 || value >= static_cast<int>(texts.size())) {
        return QStringLiteral("");
    }
    // A null pointer marks a value inside the range that has no text, so the texts after it keep
    // their positions.
    const char* text = texts.begin()[value];
    return text ? tr(text) : QStringLiteral("");
}
}  // namespace

// The mask has the same eight characters whatever the value, so it does not show how long the
// stored text is.
const char* const ConfigLogRecordConverer::kSecretMask = "********";

// The map is created on the first call and the same object is handed out afterwards. convertRecord
// calls this for each row and therefore does not build the headers again.
ColumnMap* ConfigLogRecordConverer::getColumnMap() {
    static const CDbTableDef* dbColumns = CLogConfigChangedBase::GetTableDef();
    static ColumnMap result = logviewer::makeColumnMap(
        dbColumns, kContext,
        {"Id", "Date", "Action", "Modifier", "Object", "Name", "Old Value", "New Value", "Treat As"});
    return &result;
}

// Builds the cells in header order, starting from the row that beginRow makes with the column map.
// Seven cells are added here, for the headers from Action to the last one, and both branches on
// the value kind add exactly two of them. A branch that added fewer or more would shift the final
// cell into the wrong column.
TableRow ConfigLogRecordConverer::convertRecord(const CLogConfigChangedBase& record) {
    using namespace logviewer;
    TableRow row = beginRow(record, *getColumnMap());
    row.cells.push_back(displayCell(actionTypeToString(record.m_action)));
    row.cells.push_back(displayCell(changerToStr(record.m_changerType)));
    row.cells.push_back(displayCell(objectToString(record.m_objectType)));
    row.cells.push_back(displayCell(recordText(record.m_name)));
    // Kept as a plain int because valueToStr and the two password constants work with the number
    // and not with the enum.
    const int objectType = static_cast<int>(record.m_objectType);
    // The record itself says which pair of fields holds the change: the integers, which need the
    // object type to become readable, or the strings, which are shown as stored apart from the
    // masking.
    if (record.IsNumericOptChanged()) {
        row.cells.push_back(displayCell(valueToStr(objectType, record.m_oldInt)));
        row.cells.push_back(displayCell(valueToStr(objectType, record.m_newInt)));
    } else {
        const bool secret = objectType == kProxyPassword || objectType == kPassword;
        // The old value comes first, as in the headers. Going through pointers avoids copying the
        // two strings.
        for (const std::string* value : {&record.m_oldValue, &record.m_newValue}) {
            QString text = recordText(*value);
            // An empty value is left empty, so the row still shows a password being set for the
            // first time (empty, then the mask) or removed (the mask, then empty).
            if (secret && !text.isEmpty()) {
                text = QString::fromLatin1(kSecretMask);
            }
            row.cells.push_back(displayCell(text));
        }
    }
    row.cells.push_back(displayCell(QString::fromStdString(record.m_objectUid.toString())));
    return row;
}

// The code is the index into the array, so the order of the texts is part of the stored format: 0
// is "Object Added" and 5 is "String Removed". New texts can only go at the end.
QVariant ConfigLogRecordConverer::actionTypeToString(enLogChangeAction action) {
    static const char* const texts[] = {"Object Added",   "Object Changed", "Object Removed",
                                        "Option Changed", "String Added",   "String Removed"};
    const int code = static_cast<int>(action);
    // The lower bound matters as much as the upper one, since the enum value comes from a record
    // and could be negative. Code 6 is one past the last text and gives an invalid QVariant.
    return code >= 0 && code < static_cast<int>(std::size(texts)) ? QVariant(tr(texts[code])) : QVariant();
}

// Works by position like actionTypeToString: 0 is "User" and 5 is "Administrator". Inserting a
// text in the middle would rename the changers of records already stored.
QVariant ConfigLogRecordConverer::changerToStr(enLogChangerType changer) {
    static const char* const texts[] = {
        "User", "Antivirus Alert", "Firewall Alert", "Containment Alert", "Execution Alert", "Administrator"};
    const int code = static_cast<int>(changer);
    return code >= 0 && code < static_cast<int>(std::size(texts)) ? QVariant(tr(texts[code])) : QVariant();
}

// The binary search relies on kObjectNames being sorted by code; an entry put out of order could
// make itself or others impossible to find.
QVariant ConfigLogRecordConverer::objectToString(enLogObjectType object) {
    const int code = static_cast<int>(object);
    const auto end = std::end(kObjectNames);
    const auto it =
        std::lower_bound(std::begin(kObjectNames), end, code, [](const ObjectName& n, int c) { return n.code < c; });
    // lower_bound gives the first entry whose code is not less than the one sought, so equality
    // has to be tested. Code 13 lands on the entry for 36 and is rejected. Code 300 gives the end,
    // which is tested first because it must not be dereferenced.
    return it != end && it->code == code ? QVariant(tr(it->text)) : QVariant();
}

// Chooses the wording by object type in three steps: types with named levels in the switch, then
// the on/off options, then the bare number. A type handled in the switch does not reach the later
// steps, so listing it in kSwitchOptions as well would have no effect. For example, type 2 is in
// neither place, so the value 120 is shown as "120".
QString ConfigLogRecordConverer::valueToStr(int objectType, int value) {
    switch (objectType) {
        case 0:
            return fwModeString(value);
        case 36:
            return avModeString(value);
        // The heuristics levels of the real-time, manual and scheduled scans share one scale.
        case 42:
        case 48:
        case 60:
            return avHeurModeString(value);
        case 171:
            return fwAlertFrequencyString(value);
        case 202:
            return sbTreatUnrecognizedFilesString(value);
        case 195:
            // Values other than 0 and 1 give a null string here, whereas tableText gives an empty
            // one that is not null; isEmpty() is true for both.
            return value == 0 ? tr("Delete") : value == 1 ? tr("Move to a backup folder") : QString();
        default:
            break;
    }
    // binary_search needs kSwitchOptions in ascending order, so a new option has to be inserted at
    // its sorted place.
    if (std::binary_search(std::begin(kSwitchOptions), std::end(kSwitchOptions), objectType)) {
        // Any value other than 0 counts as on, so 2 reads "On" just like 1.
        return value != 0 ? tr("On") : tr("Off");
    }
    // Plain %1 writes decimal digits without the grouping marks of a locale: 1000 becomes "1000".
    return QStringLiteral("%1").arg(value);
}

// Value 0 is "Disabled" and 4 is "Block All"; 5 has no text and gives an empty string.
QString ConfigLogRecordConverer::fwModeString(int value) {
    return tableText({"Disabled", "Training Mode", "Safe Mode", "Custom Policy", "Block All"}, value);
}

// Value 2 has no text. Its null entry keeps "Stateful" at 3; without it, 3 would fall outside the
// table and 2 would read "Stateful".
QString ConfigLogRecordConverer::avModeString(int value) {
    return tableText({"Disabled", "On Access", nullptr, "Stateful"}, value);
}

// The scale rises with the value, from 0 for "Off" to 3 for "High".
QString ConfigLogRecordConverer::avHeurModeString(int value) {
    return tableText({"Off", "Low", "Medium", "High"}, value);
}

// This scale runs the other way from the heuristics one: 0 is "Very High" and 4 is "Very Low", so
// the two tables cannot be merged although they share words.
QString ConfigLogRecordConverer::fwAlertFrequencyString(int value) {
    return tableText({"Very High", "High", "Medium", "Low", "Very Low"}, value);
}

// The texts cover 0 to 4, from "Blocked" to "Partially Limited". A value of 5 gives an empty text
// rather than the nearest level, so the cell does not name a restriction that was not recorded.
QString ConfigLogRecordConverer::sbTreatUnrecognizedFilesString(int value) {
    return tableText({"Blocked", "Untrusted", "Restricted", "Limited", "Partially Limited"}, value);
}
