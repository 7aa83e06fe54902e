// Every log record class, for code that reads or writes several kinds.
#pragma once

#include "logdb/db_records.h"
#include "logdb/log_alert.h"
#include "logdb/log_config_changed.h"
#include "logdb/log_device_event.h"
#include "logdb/log_events_ids.h"
#include "logdb/log_job.h"
#include "logdb/log_malware_event.h"
