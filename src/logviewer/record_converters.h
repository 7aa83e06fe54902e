// The five record converters: static column maps, record-to-row conversion and the value texts that
// show stored codes as translated words. They never have instances and never log a record's values.
#pragma once

#include <QString>
#include <QVariant>

#include "logdb/log_records.h"
#include "logviewer/column_map.h"
#include "logviewer/table_row.h"

// Antivirus events (AvEvents), context "CAntivirusEventModel".
class EventLogRecordConverer {
public:
    static ColumnMap* getColumnMap();
    static TableRow convertRecord(const CLogMalwareEventBase& record);

    static QString statusToString(CLogMalwareEventBase::enStatus status);  // null outside the set
    static QString actionToStr(CLogMalwareEventBase::enAction action);     // "Unknown action" outside
};

// Alerts (Alerts), context "CAlertEventModel".
class AlertLogRecordConverer {
public:
    static ColumnMap* getColumnMap();
    static TableRow convertRecord(const CLogAlertBase& record);

    static QVariant alertTypeToString(enAlertType type);
    static QVariant answerToString(CLogAlertBase::enAnswer answer);
    static QVariant flagToString(CLogAlertBase::enFlags flags);  // exactly one known flag, or nothing
};

// Tasks (Jobs), context "CTaskEventModel".
class TaskLogRecordConverer {
public:
    static ColumnMap* getColumnMap();
    static TableRow convertRecord(const CLogJobBase& record);

    static QVariant jobTypeToString(CLogJobBase::enLogJobType type);
    static QVariant calculateInfo(const CLogJobBase& job);
    static QVariant calculateAdditionalInfo(const CLogJobBase& job);
};

// Configuration changes (ConfigChanges), context "CConfigEventModel".
class ConfigLogRecordConverer {
public:
    static ColumnMap* getColumnMap();
    static TableRow convertRecord(const CLogConfigChangedBase& record);

    static QVariant actionTypeToString(enLogChangeAction action);
    static QVariant changerToStr(enLogChangerType changer);
    static QVariant objectToString(enLogObjectType object);
    // The integer value of an option change as the option's kind shows it; the number otherwise.
    static QString valueToStr(int objectType, int value);
    static QString fwModeString(int value);
    static QString avModeString(int value);
    static QString avHeurModeString(int value);
    static QString fwAlertFrequencyString(int value);
    static QString sbTreatUnrecognizedFilesString(int value);

    // Shown in place of the stored old and new values of the secret options (187, 191).
    static const char* const kSecretMask;
};

// Device control events (DeviceEvents), context "CDeviceEventModel".
class DeviceLogRecordConverer {
public:
    static ColumnMap* getColumnMap();
    static TableRow convertRecord(const CLogDeviceEvent& record);

    static QString stateToString(int state);  // null when no state text applies
};
