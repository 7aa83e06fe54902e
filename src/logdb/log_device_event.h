// Device control records (table DeviceEvents): a device, its identifier and what happened to it.
#pragma once

#include <cstdint>
#include <string>

#include "logdb/db_record.h"

class CLogDeviceEvent : public CDbRecordTimed {
public:
    enum EStateFlag : int32_t {
        STATE_ALLOWED = 0x02,
        STATE_BLOCKED = 0x04,
        STATE_CONNECTED = 0x08,
        STATE_DISCONNECTED = 0x10,
    };

    static const CDbTableDef* GetTableDef();
    const CDbTableDef* GetDbTableDef() const override { return GetTableDef(); }

    CLogDeviceEvent() = default;
    CLogDeviceEvent(const std::string& name, const std::string& identifier, EStateFlag state);

    bool Load(SQLite::Statement& statement) override;
    // Leaves the Id parameter unbound (NULL), so an insert always takes its id from the trigger.
    void Save(SQLite::Statement& statement, OperType type) override;

    std::string m_name;
    std::string m_identifier;
    EStateFlag m_state = static_cast<EStateFlag>(0);  // EStateFlag bits
};
