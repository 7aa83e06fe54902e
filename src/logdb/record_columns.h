// Column access shared by the record classes' Load and Save (internal to the log database).
#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>

#include "common/logger.h"

namespace recordcolumns {

inline int32_t Int(SQLite::Statement& statement, int column) {
    return statement.getColumn(column).getInt();
}

inline uint32_t UInt(SQLite::Statement& statement, int column) {
    return statement.getColumn(column).getUInt();
}

inline uint64_t UInt64(SQLite::Statement& statement, int column) {
    return static_cast<uint64_t>(statement.getColumn(column).getInt64());
}

// The value's bytes as stored, embedded zero bytes included; NULL reads as empty.
inline std::string Text(SQLite::Statement& statement, int column) {
    const SQLite::Column value = statement.getColumn(column);
    const char* bytes = static_cast<const char*>(value.getBlob());
    const int size = value.getBytes();
    return bytes && size > 0 ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

inline std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Runs one record's Load body; an SQLite error (a bad column index, for one) ends it, logged.
template <typename Body>
bool Guarded(const char* where, Body&& body) {
    try {
        body();
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[" << where << "] Error: " << e.what());
        return false;
    }
}

}  // namespace recordcolumns

#include "logdb/db_field_def.h"
#include "logdb/db_table_def.h"

namespace recordcolumns {

// Every child table starts with these two columns, hangs off Events and keeps all three triggers.
constexpr const char* kParentTable = "Events";
constexpr int kChildTriggers =
    CDbTableDef::TRIGGER_ON_INSERT | CDbTableDef::TRIGGER_ON_UPDATE | CDbTableDef::TRIGGER_ON_DELETE;

inline CDbFieldDef ChildIdColumn() {
    return {0, CDbFieldDef::FT_INTEGER, "Id", CDbFieldDef::FLAG_KEY | CDbFieldDef::FLAG_INDEX, nullptr, 0};
}
inline CDbFieldDef LogDateColumn() {
    return {1, CDbFieldDef::FT_INT, "LogDate", 0, nullptr, 0};
}
inline CDbFieldDef FieldDef(unsigned int id, CDbFieldDef::enFieldType type, const char* name, unsigned int flags = 0) {
    return {id, type, name, flags, nullptr, 0};
}

}  // namespace recordcolumns
