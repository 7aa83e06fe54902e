// AlertLogRecordConverer: the alerts tab.
#include <QCoreApplication>

#include "logviewer/converter_support.h"
#include "logviewer/record_converters.h"

namespace {
// Turns one alert record into a table row for display and supplies the headers that name its
// columns. convertRecord appends cells in header order, passing the type, answer and flag codes
// through switches that give a translated text. The switches work on plain integers, and a code
// without a case becomes an invalid QVariant rather than a made-up text.
const char* const kContext = "CAlertEventModel";
QVariant tr(const char* text) {
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}
}  // namespace

ColumnMap* AlertLogRecordConverer::getColumnMap() {
    // Both statics are set up on the first call and shared afterwards, so callers get the same map
    // and must not delete it.
    static const CDbTableDef* dbColumns = CLogAlertBase::GetTableDef();
    static ColumnMap result = logviewer::makeColumnMap(
        dbColumns, kContext,
        {"Id", "Date", "Type", "Description", "Advice", "Answered", "Answer", "Flags", "Treat As", "Event"});
    return &result;
}

TableRow AlertLogRecordConverer::convertRecord(const CLogAlertBase& record) {
    using namespace logviewer;
    // The eight cells pushed below match the headers from Type to Event one for one. The first two
    // headers, Id and Date, have no push here, so a new column needs its header and its cell at
    // the same position.
    RowBuilder row = beginRow(record);
    row.cells.push_back(displayCell(alertTypeToString(record.GetAlertType())));
    row.cells.push_back(displayCell(recordText(record.m_question)));
    row.cells.push_back(displayCell(recordText(record.m_advice)));
    row.cells.push_back(displayCell(displayDateOrNone(record.GetAnsweredTimestamp())));
    row.cells.push_back(displayCell(answerToString(record.m_answer)));
    row.cells.push_back(displayCell(flagToString(static_cast<CLogAlertBase::enFlags>(record.m_flags))));
    row.cells.push_back(displayCell(recordText(record.m_treatName)));
    row.cells.push_back(relatedRecordCell(record.m_eventId, kContext, "Related event"));
    return row.finish();
}

// The codes have a gap: 4 is followed by 7, so 5 and 6 fall to the default.
QVariant AlertLogRecordConverer::alertTypeToString(enAlertType type) {
    switch (static_cast<int>(type)) {
        case 0:
            return tr("Antivirus Alert");
        case 1:
            return tr("Firewall Alert");
        case 2:
            return tr("Vorpane+ Alert");
        case 3:
            return tr("BO Alert");
        case 4:
            return tr("Execution Alert");
        case 7:
            return tr("Sandbox Alert");
        default:
            return QVariant();
    }
}

// Code 0 has a text of its own, "Unknown", which differs from a code that is not listed, such as
// 4, where the result holds no text at all.
QVariant AlertLogRecordConverer::answerToString(CLogAlertBase::enAnswer answer) {
    switch (static_cast<int>(answer)) {
        case 0:
            return tr("Unknown");
        case 1:
            return tr("Allow");
        case 2:
            return tr("Deny");
        case 3:
            return tr("Treat As");
        case 8:
            return tr("Sandbox");
        case 16:
            return tr("Time-out");
        case 32:
            return tr("Disinfect");
        case 33:
            return tr("Quarantine");
        case 34:
            return tr("Skip Once");
        case 35:
            return tr("Add To Exclusions");
        case 36:
            return tr("Add To Trusted Files");
        case 37:
            return tr("False Positive");
        case 40:
            return tr("Show");
        case 64:
            return tr("Skip");
        case 65:
            return tr("Terminate");
        case 128:
            return tr("Keep inside Sandbox");
        case 129:
            return tr("Run outside Sandbox");
        default:
            return QVariant();
    }
}

// The value is matched as a whole and not bit by bit: 512 gives "Restore Point", and 0 gives an
// invalid QVariant.
QVariant AlertLogRecordConverer::flagToString(CLogAlertBase::enFlags flags) {
    switch (static_cast<int>(flags)) {
        case 256:
            return tr("Remember");
        case 512:
            return tr("Restore Point");
        case 1024:
            return tr("Submit");
        case 2048:
            return tr("Trusted Publisher");
        default:
            return QVariant();
    }
}
