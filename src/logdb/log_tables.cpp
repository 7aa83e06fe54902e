// The list of the log tables.
#include "log_tables.h"

#include "logdb/log_records.h"

// Collects the definitions that the record classes return; CVexLogs walks them in this order to
// check and create tables.
const std::vector<const CDbTableDef*> CLogTables::s_LogTables = {
    CLogEventsIds::GetTableDef(),         CLogJobBase::GetTableDef(),   CLogMalwareEventBase::GetTableDef(),
    CLogConfigChangedBase::GetTableDef(), CLogAlertBase::GetTableDef(), CLogDeviceEvent::GetTableDef(),
};
