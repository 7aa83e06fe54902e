// Device control records: the DeviceEvents table, loading and binding.
#include "log_device_event.h"

#include "logdb/record_columns.h"

using namespace recordcolumns;

// Moves a device event between its members and a DeviceEvents row. The field numbers here are the
// column numbers in Load and the parameter numbers in Save, so a new column has to be added to all
// three with the same number.
const CDbTableDef* CLogDeviceEvent::GetTableDef() {
    static const CDbTableDef TABLE_DEF("DeviceEvents",
                                       {
                                           ChildIdColumn(),
                                           LogDateColumn(),
                                           FieldDef(2, CDbFieldDef::FT_TEXT, "Name"),
                                           FieldDef(3, CDbFieldDef::FT_TEXT, "Identifier"),
                                           FieldDef(4, CDbFieldDef::FT_INT, "State"),
                                       },
                                       kParentTable, kChildTriggers);
    return &TABLE_DEF;
}

CLogDeviceEvent::CLogDeviceEvent(const std::string& name, const std::string& identifier, EStateFlag state)
    : m_name(name), m_identifier(identifier), m_state(state) {}

bool CLogDeviceEvent::Load(SQLite::Statement& statement) {
    return Guarded("CLogDeviceEvent::Load", [&] {
        LoadId(statement, 0, m_id);
        LoadStamp(statement, 1, m_logDate);
        m_name = Text(statement, 2);
        m_identifier = Text(statement, 3);
        // The bits are taken as stored, without a check. The enum's fixed int32_t type can hold
        // combinations that have no name, such as 0x0A for connected and allowed.
        m_state = static_cast<EStateFlag>(Int(statement, 4));
    });
}

void CLogDeviceEvent::Save(SQLite::Statement& statement, OperType type) {
    // This record has no key of its own to look up by, so such a statement gets no values.
    if (type == OPER_SELECT_KEY) {
        return;
    }
    BindTimestamp(statement, 1, m_logDate);
    statement.bind(2, m_name);
    statement.bind(3, m_identifier);
    statement.bind(4, static_cast<int32_t>(m_state));
}
