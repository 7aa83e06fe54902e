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

using Cell = std::unordered_map<int, QVariant>;

// Column i takes field i of `table`; headers are translated in `context` once, here.
ColumnMap makeColumnMap(const CDbTableDef* table, const char* context, std::initializer_list<const char*> headers);

// The local time of the low 32 bits of the whole seconds, as "MM/dd/yyyy hh:mm:ss".
QString displayDate(const CDbRecord::time_point& time);

// Whole seconds of a time point, truncated toward zero.
int64_t secondsOf(const CDbRecord::time_point& time);

// The bytes up to the first zero byte, as UTF-8.
QString recordText(const std::string& bytes);

// A cell of one to three roles in one hash bucket: looked up as fast, without the bucket array of
// its own that would make up half of a row's memory.
Cell makeCell(std::initializer_list<std::pair<const int, QVariant>> values);

inline Cell displayCell(const QVariant& value) {
    return makeCell({{Qt::DisplayRole, value}});
}

// A row with its id cell and date cell; the caller appends the kind's further cells.
TableRow beginRow(const CDbRecordTimed& record, const ColumnMap& columns);

// A cell that links to a related record: its text in blue with the id as user data, or no text and
// user data 0 when there is no related record.
Cell relatedRecordCell(uint64_t relatedId, const char* context, const char* text);

}  // namespace logviewer
