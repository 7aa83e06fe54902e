// What the record converters share: column maps built from a table definition, the display date,
// record texts and the row skeleton with the id and date cells.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <chrono>
#include <string>

#include "logdb/db_record.h"
#include "logviewer/column_map.h"
#include "logviewer/table_row.h"

namespace logviewer {

using Cell = CellValues;

// Column i takes field i of `table`; headers are translated in `context` once, here.
ColumnMap makeColumnMap(const CDbTableDef* table, const char* context, std::initializer_list<const char*> headers);

// The local time of the low 32 bits of the whole seconds, as "MM/dd/yyyy hh:mm:ss".
QString displayDate(const CDbRecord::time_point& time);
// Picks up a changed TZ (or, within a second, a changed zone file) before a date is formatted.
void refreshTimeZone();
// While one lives on a thread, its dates use the zone as it stands: the threads that convert one
// batch together, after their caller refreshed it, so that none rewrites it under the others.
class ZoneKept {
public:
    ZoneKept();
    ~ZoneKept();
    ZoneKept(const ZoneKept&) = delete;
    ZoneKept& operator=(const ZoneKept&) = delete;
};
// As displayDate, and the empty text for a time of 0, which stands for no time (a job not
// completed, an alert not answered).
QString displayDateOrNone(const CDbRecord::time_point& time);

// Whole seconds of a time point, truncated toward zero.
int64_t secondsOf(const CDbRecord::time_point& time);

// The bytes up to the first zero byte, as UTF-8.
QString recordText(const std::string& bytes);

inline Cell displayCell(const QVariant& value) {
    return Cell{{Qt::DisplayRole, value}};
}

// A row being converted: its id, and its cells packed as they are appended.
struct RowBuilder {
    uint64_t id = 0;
    TableCellsBuilder cells;
    TableRow finish() { return TableRow{id, cells.take()}; }
};

// A row with its id cell and date cell; the caller appends the kind's further cells and finishes it.
RowBuilder beginRow(const CDbRecordTimed& record);

// A cell that links to a related record: its text in blue with the id as user data, or no text and
// user data 0 when there is no related record.
Cell relatedRecordCell(uint64_t relatedId, const char* context, const char* text);

}  // namespace logviewer
