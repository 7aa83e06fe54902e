// The paging sources of the five log kinds.
#pragma once

#include "logdb/log_records.h"
#include "logviewer/pagination.h"
#include "logviewer/record_converters.h"

using CAvEventsPagination = CPagination<CLogMalwareEventBase, EventLogRecordConverer>;
using CAlertsPagination = CPagination<CLogAvAlert, AlertLogRecordConverer>;
using CTasksPagination = CPagination<CLogJobBase, TaskLogRecordConverer>;
using CConfigChangesPagination = CPagination<CLogConfigChangedBase, ConfigLogRecordConverer>;
using CDeviceEventsPagination = CPagination<CLogDeviceEvent, DeviceLogRecordConverer>;
