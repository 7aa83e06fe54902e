// EventLogRecordConverer: the antivirus events tab.
#include <QCoreApplication>

#include "logviewer/converter_support.h"
#include "logviewer/record_converters.h"

namespace {
// Turns an antivirus event record into a table row: beginRow starts it from the shared column map,
// then six cells are appended, with the action and status codes put into words and the alert id
// made into a related-record cell.
const char* const kContext = "CAntivirusEventModel";
QString tr(const char* text) {
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}
}  // namespace

ColumnMap* EventLogRecordConverer::getColumnMap() {
    static const CDbTableDef* dbColumns = CLogMalwareEventBase::GetTableDef();
    // Initialized once, and the same map is handed out on each call, so a caller must not delete
    // it.
    static ColumnMap result = logviewer::makeColumnMap(
        dbColumns, kContext, {"Id", "Date", "Location", "Malware Name", "Action", "Status", "Scan", "Alert"});
    return &result;
}

TableRow EventLogRecordConverer::convertRecord(const CLogMalwareEventBase& record) {
    using namespace logviewer;
    TableRow row = beginRow(record, *getColumnMap());
    // Push order is column order: these six cells fall under Location to Alert, so a new title
    // needs its push at the same place.
    row.cells.push_back(displayCell(recordText(record.m_path)));
    row.cells.push_back(displayCell(recordText(record.m_malware)));
    row.cells.push_back(displayCell(actionToStr(record.m_action)));
    row.cells.push_back(displayCell(statusToString(record.m_status)));
    row.cells.push_back(displayCell(recordText(record.m_scanId)));
    row.cells.push_back(relatedRecordCell(record.m_alertId, kContext, "Related alert"));
    return row;
}

QString EventLogRecordConverer::statusToString(CLogMalwareEventBase::enStatus status) {
    switch (status) {
        case 1:
            return tr("Success");
        case 2:
            return tr("Failure");
        // Other status values give an empty string, whereas actionToStr has a text for codes it
        // does not know.
        default:
            return QString();
    }
}

QString EventLogRecordConverer::actionToStr(CLogMalwareEventBase::enAction action) {
    switch (static_cast<int>(action)) {
        case 1:
            return tr("Quarantine");
        case 2:
            return tr("Delete");
        case 3:
            return tr("Ignore");
        case 4:
            return tr("Detect");
        case 5:
            return tr("Ask");
        case 6:
            return tr("Restore");
        case 7:
            return tr("Block");
        case 9:
            return tr("Add To Exclusions");
        // 8 has no case of its own, so it ends here, as do 0 and values above 9.
        default:
            return tr("Unknown action");
    }
}
