// The display row every page, converter and table model uses: a record id and, per model column, the
// values of the Qt item roles the converter chose for that cell.
#pragma once

#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct TableRow {
    uint64_t id = 0;
    // One map per model column, in column order: Qt item role -> value. An absent role has no data.
    std::vector<std::unordered_map<int, QVariant>> cells;
};

using Page = std::vector<TableRow>;

Q_DECLARE_METATYPE(Page)
