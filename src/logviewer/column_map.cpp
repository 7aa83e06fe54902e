// ColumnMap: header list and header-to-column lookup.
#include "logviewer/column_map.h"

// Keeps the column entries beside a parallel list of their headers, filled once in the
// constructor, and finds a header's database column by a linear scan in column order.
ColumnMap::ColumnMap(const std::vector<ColumnEntry>& entries) : columns(entries) {
    modelColumns.reserve(columns.size());
    for (const ColumnEntry& entry : columns) {
        modelColumns.push_back(entry.modelColumn);
    }
}

QString ColumnMap::modelColumnToDbOne(const QString& modelColumn) const {
    for (const ColumnEntry& entry : columns) {
        if (entry.modelColumn == modelColumn) {
            return entry.dbColumn;
        }
    }
    return QString();
}
