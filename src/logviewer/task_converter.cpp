// TaskLogRecordConverer: the tasks tab.
#include <QCoreApplication>

#include "logviewer/converter_support.h"
#include "logviewer/record_converters.h"

namespace {
// translate looks texts up under this context; where a context has no matching entry, it returns
// the English source text unchanged.
const char* const kContext = "CTaskEventModel";
QString tr(const char* text) {
    return QCoreApplication::translate(kContext, text, nullptr, -1);
}

// A job counts as finished once it has a completion time of at least a millisecond.
bool hasCompletionTime(const CLogJobBase& job) {
    // Comparing in nanoseconds keeps the limit exact: 999999 ns still counts as unfinished,
    // 1000000 ns as finished. A zero timestamp therefore means no completion.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(job.GetCompleteTimestamp().time_since_epoch())
               .count() >= 1000000;
}
}  // namespace

ColumnMap* TaskLogRecordConverer::getColumnMap() {
    static const CDbTableDef* dbColumns = CLogJobBase::GetTableDef();
    // Built on the first call and then shared: callers get a pointer to this one static map, so
    // they must not delete it, and a change through the pointer is seen by later callers.
    static ColumnMap result = logviewer::makeColumnMap(
        dbColumns, kContext, {"Id", "Date", "Type", "Parameter", "Completed", "Code", "Info", "Additional Info"});
    return &result;
}

TableRow TaskLogRecordConverer::convertRecord(const CLogJobBase& record) {
    using namespace logviewer;
    // Cells are matched to columns by position, so the six pushes below must stay in the order of
    // the names from Type to Additional Info.
    RowBuilder row = beginRow(record);
    row.cells.push_back(displayCell(jobTypeToString(record.m_jobType)));
    row.cells.push_back(displayCell(recordText(record.m_name)));
    row.cells.push_back(displayCell(displayDateOrNone(record.GetCompleteTimestamp())));
    // Pads to eight hex digits with zeros, so a code of 26 shows as 0x0000001a.
    row.cells.push_back(displayCell(QStringLiteral("0x%1").arg(record.GetCompleteCode(), 8, 16, QChar('0'))));
    row.cells.push_back(displayCell(calculateInfo(record)));
    row.cells.push_back(displayCell(calculateAdditionalInfo(record)));
    return row.finish();
}

// An unknown type gives an invalid QVariant instead of a text.
QVariant TaskLogRecordConverer::jobTypeToString(CLogJobBase::enLogJobType type) {
    switch (static_cast<int>(type)) {
        case 0:
            return tr("Antivirus Update");
        case 1:
            return tr("Antivirus Scan");
        case 2:
            return tr("Log Clearing");
        default:
            return QVariant();
    }
}

QVariant TaskLogRecordConverer::calculateInfo(const CLogJobBase& job) {
    if (!hasCompletionTime(job)) {
        return QVariant();
    }
    switch (static_cast<int>(job.m_jobType)) {
        case 0:
            return tr("Old database %1").arg(job.m_outParam1);
        case 1:
            return tr("Scanned %1").arg(job.m_outParam1);
        case 2:
            // For log clearing the parameter selects a reason text, whereas the other types print
            // it as a number.
            switch (job.m_outParam1) {
                case 0:
                    return tr("Old log file reached size limit and was deleted");
                case 1:
                    return tr("Old log file reached size limit and was moved to a backup folder");
                case 2:
                    return tr("Logs were cleared by user");
                default:
                    return QVariant();
            }
        default:
            return QVariant();
    }
}

QVariant TaskLogRecordConverer::calculateAdditionalInfo(const CLogJobBase& job) {
    if (!hasCompletionTime(job)) {
        return QVariant();
    }
    switch (static_cast<int>(job.m_jobType)) {
        case 0:
            return tr("New database %1").arg(job.m_outParam2);
        case 1:
            return tr("Found %1").arg(job.m_outParam2);
        // Log clearing ends here too: it has no second detail.
        default:
            return QVariant();
    }
}
