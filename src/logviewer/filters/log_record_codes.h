// The code numberings of the log records as the checklist filter rows know them. They are the
// filters' own names; enLogChangerType follows the log database's numbering.
#pragma once

namespace oldLogRecord {

struct LogAlertBase {
    enum enAnswer {
        ANSWER_UNKNOWN = 0,            // "Unknown"
        ANSWER_ALLOW = 1,              // "Allow"
        ANSWER_DENY = 2,               // "Deny"
        ANSWER_TREAT_AS = 3,           // "Treat As"
        ANSWER_SANDBOX = 8,            // "Sandbox"
        ANSWER_TIMEOUT = 16,           // "Time-out"
        ANSWER_DISINFECT = 32,         // "Disinfect"
        ANSWER_QUARANTINE = 33,        // "Quarantine"
        ANSWER_SKIP_ONCE = 34,         // "Skip Once"
        ANSWER_EXCLUSION = 35,         // "Add To Exclusions"
        ANSWER_TRUSTED = 36,           // "Add To Trusted Files"
        ANSWER_FALSE_POSITIVE = 37,    // "False Positive"
        ANSWER_SKIP = 64,              // "Skip"
        ANSWER_TERMINATE = 65,         // "Terminate"
        ANSWER_INSIDE_SANDBOX = 128,   // "Keep inside Sandbox"
        ANSWER_OUTSIDE_SANDBOX = 129,  // "Run outside Sandbox"
    };
    enum enFlags {
        FLAG_REMEMBER = 256,  // "Remember"
        FLAG_RESTORE = 512,   // "Restore Point"
        FLAG_SUBMIT = 1024,   // "Submit"
        FLAG_TRUSTED = 2048,  // "Trusted Publisher"
    };
};

enum enAlertType {
    ALERT_ANTIVIRUS = 0,  // "Antivirus Alert"
    ALERT_FIREWALL = 1,   // "Firewall Alert"
    ALERT_VORPANE = 2,    // "Vorpane+ Alert"
    ALERT_BO = 3,         // "BO Alert"
    ALERT_EXECUTION = 4,  // "Execution Alert"
    ALERT_SANDBOX = 7,    // "Sandbox Alert"
};

struct LogAvEvent {
    enum enAction {
        ACTION_QUARANTINE = 1,  // "Quarantine"
        ACTION_REMOVE = 2,      // "Remove"
        ACTION_IGNORE = 3,      // "Ignore"
        ACTION_DETECT = 4,      // "Detect"
        ACTION_ASK = 5,         // "Ask"
        ACTION_RESTORE = 6,     // "Restore"
    };
    enum enStatus {
        STATUS_SUCCESS = 1,  // "Success"
        STATUS_FAILURE = 2,  // "Failure"
    };
};

struct LogChangedBase {
    enum enStatus {
        STATUS_SUCCESS = 1,  // "Success"
        STATUS_FAILURE = 2,  // "Failure"
    };
};

enum enLogJobType {
    JOB_UPDATE = 0,   // "Av Update"
    JOB_SCAN = 1,     // "Av Scan"
    JOB_CLEAN = 2,    // "Log Cleaning"
    JOB_UPGRADE = 4,  // "Upgrade"
};

enum enLogChangeAction {
    CHANGE_ADDED = 0,           // "Object Added"
    CHANGE_CHANGED = 1,         // "Object Changed"
    CHANGE_REMOVED = 2,         // "Object Removed"
    CHANGE_OPTION_CHANGED = 3,  // "Option Changed"
    CHANGE_STRING_ADDED = 4,    // "String Added"
    CHANGE_STRING_REMOVED = 5,  // "String Removed"
};

// Numbered as the log's writer numbers ChangerType, and named as the configuration changes tab
// names its values.
enum enLogChangerType {
    CHANGER_USER = 0,           // "User"
    CHANGER_ANTIVIRUS = 1,      // "Antivirus Alert"
    CHANGER_FIREWALL = 2,       // "Firewall Alert"
    CHANGER_CONTAINMENT = 3,    // "Containment Alert"
    CHANGER_EXECUTION = 4,      // "Execution Alert"
    CHANGER_ADMINISTRATOR = 5,  // "Administrator"
};

// The configuration object codes of the object row's grid (config_object_setting_widget.cpp).
enum enLogObjectType : int {};

}  // namespace oldLogRecord
