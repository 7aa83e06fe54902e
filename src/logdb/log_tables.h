// The six log tables in creation order: the parent Events first, then its five child tables.
#pragma once

#include <vector>

#include "logdb/db_table_def.h"

class CLogTables {
public:
    // Events, Jobs, AvEvents, ConfigChanges, Alerts, DeviceEvents. Filled before main runs.
    static const std::vector<const CDbTableDef*> s_LogTables;
};
