// ColumnMap: the ordered columns of one log tab, each pairing a database column with its header text.
#pragma once

#include <QString>
#include <vector>

class ColumnMap {
public:
    struct ColumnEntry {
        QString dbColumn;     // the field name of the table definition
        QString modelColumn;  // the header text, already translated
    };

    ColumnMap(const std::vector<ColumnEntry>& columns);  // NOLINT(google-explicit-constructor)

    // The database column of the first entry whose header equals `modelColumn` exactly; a null
    // string when no entry does.
    QString modelColumnToDbOne(const QString& modelColumn) const;

    std::vector<ColumnEntry> columns;
    std::vector<QString> modelColumns;
};
