// Definition of the Events table.
#include "log_events_ids.h"

// Defines the table whose Id the child tables' rows share and whose Size the trimming adds up. It
// passes no parent table and no triggers, being the parent itself.
const CDbTableDef* CLogEventsIds::GetTableDef() {
    static const CDbTableDef TABLE_DEF("Events",
                                       {
                                           {0, CDbFieldDef::FT_ID_AUTOINCREMENT, "Id",
                                            CDbFieldDef::FLAG_KEY | CDbFieldDef::FLAG_AUTOINCREMENT, nullptr, 0},
                                           {1, CDbFieldDef::FT_INT, "Size", 0, nullptr, 0},
                                       },
                                       nullptr, 0);
    return &TABLE_DEF;
}
