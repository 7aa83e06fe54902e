// The parent table Events: one row per logged record, carrying the record's id and size estimate.
#pragma once

#include <cstdint>

#include "logdb/db_record.h"

class CLogEventsIds : public CDbRecordTmpl<CLogEventsIds, CDbRecordTimed> {
public:
    static const CDbTableDef* GetTableDef();

    // Events rows are written by the child tables' triggers only: nothing to load or bind.
    bool Load(SQLite::Statement&) override { return true; }
    void Save(SQLite::Statement&, OperType) override {}

    uint32_t m_size = 0;
};
