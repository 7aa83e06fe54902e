// Configuration change records (table ConfigChanges): which object or option changed, how, by whom,
// and its old and new values.
#pragma once

#include <cstdint>
#include <string>

#include "common/uuid.h"
#include "logdb/db_record.h"

enum enLogChangeAction : int32_t {
    LOG_CHANGE_OBJECT_ADDED = 0,
    LOG_CHANGE_OBJECT_CHANGED = 1,
    LOG_CHANGE_OBJECT_REMOVED = 2,
    LOG_CHANGE_OPTION_CHANGED = 3,
    LOG_CHANGE_STRING_ADDED = 4,
    LOG_CHANGE_STRING_REMOVED = 5,
};

enum enLogChangerType : int32_t {
    LOG_CHANGER_USER = 0,
    LOG_CHANGER_AV_ALERT = 1,
    LOG_CHANGER_FW_ALERT = 2,
    LOG_CHANGER_CONTAINMENT_ALERT = 3,
    LOG_CHANGER_EXECUTION_ALERT = 4,
    LOG_CHANGER_ADMINISTRATOR = 5,
};

// The code of a configuration object or option; the viewer names each code.
enum enLogObjectType : int32_t {};

class CLogConfigChangedBase : public CDbRecordTmpl<CLogConfigChangedBase, CDbRecordTimed> {
public:
    static const CDbTableDef* GetTableDef();

    // For a numeric option change a value that is not a 32-bit decimal number fails the load
    // (logged): the record keeps the row's other values, 0 for that number, and both stored texts in
    // m_oldValue and m_newValue.
    bool Load(SQLite::Statement& statement) override;
    void Save(SQLite::Statement& statement, OperType type) override;

    // The changer's UUID is kept only for changers other than the user.
    void SetChanger(enLogChangerType type, const UUID& changer);

    static bool IsStringOption(enLogObjectType type);
    bool IsStringOption() const { return IsStringOption(m_objectType); }
    bool IsBoolOption() const;
    // An option change whose values are numbers: they live in m_oldInt and m_newInt.
    bool IsNumericOptChanged() const;

    enLogObjectType m_objectType = static_cast<enLogObjectType>(0);
    enLogChangeAction m_action = LOG_CHANGE_OBJECT_ADDED;
    enLogChangerType m_changerType = LOG_CHANGER_USER;
    UUID m_changerUid;  // memory only
    int32_t m_oldInt = 0;
    int32_t m_newInt = 0;
    UUID m_objectUid;
    std::string m_name;
    std::string m_oldValue;
    std::string m_newValue;
};

class CLogOptionChangedBase : public CLogConfigChangedBase {
public:
    explicit CLogOptionChangedBase(enLogObjectType type);
};

class CLogIntOptionChangedBase : public CLogConfigChangedBase {
public:
    CLogIntOptionChangedBase(enLogObjectType type, int oldValue, int newValue);
};

class CLogStrOptionChangedBase : public CLogConfigChangedBase {
public:
    CLogStrOptionChangedBase(enLogObjectType type, const char* oldValue, const char* newValue);
};

class CLogStringChangedBase : public CLogConfigChangedBase {
public:
    CLogStringChangedBase(enLogObjectType type, enLogChangeAction action, const char* oldValue, const char* newValue);
};

class CLogObjectChangedBase : public CLogConfigChangedBase {
public:
    // Each null text leaves its member empty.
    CLogObjectChangedBase(enLogObjectType type, enLogChangeAction action, const UUID& object, const char* name,
                          const char* oldValue, const char* newValue);
};
