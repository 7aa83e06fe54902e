// One column of a log table: its type, name and flags, and the column text they give.
#pragma once

#include <cstdint>
#include <string>

class CDbFieldDef {
public:
    // Column types. Each has a column text; the comments give it (%s the name, %d the size).
    enum enFieldType : int32_t {
        FT_ID_AUTOINCREMENT = 0,   // [%s] INTEGER NOT NULL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT
        FT_INTEGER = 1,            // [%s] INTEGER
        FT_DATETIME_NOT_NULL = 2,  // [%s] DATETIME NOT NULL
        FT_INT_NOT_NULL = 3,       // [%s] INT NOT NULL
        FT_INT = 4,                // [%s] INT
        FT_VARCHAR = 5,            // [%s] VARCHAR(%d)
        FT_CHAR = 6,               // [%s] CHAR(%d)
        FT_TEXT = 7,               // [%s] TEXT
        FT_BLOB = 8,               // [%s] BLOB COLLATE BINARY
        FT_DOUBLE = 9,             // [%s] DOUBLE
        FT_DATETIME = 10,          // [%s] DATETIME
        FT_BINARY = 11,            // [%s] BLOB COLLATE BINARY
        FT_INT32 = 12,             // [%s] INT
        FT_VARCHAR_NOCASE = 13,    // [%s] VARCHAR(%d) COLLATE NOCASE
    };

    // Column flags; the column-text suffixes apply only to types from FT_INT on.
    enum : uint32_t {
        FLAG_NOT_NULL = 0x01,       // " NOT NULL"
        FLAG_KEY = 0x02,            // " PRIMARY KEY ON CONFLICT FAIL"; last in INSERT, WHERE of UPDATE
        FLAG_AUTOINCREMENT = 0x04,  // " AUTOINCREMENT"
        FLAG_INDEX = 0x10,          // an index on the column
        FLAG_UNIQUE_INDEX = 0x20,   // a UNIQUE index on the column
        FLAG_UNIQUE = 0x40,         // " UNIQUE ON CONFLICT REPLACE"
        FLAG_SELECT_KEY = 0x80,     // the condition of the select-by-key text
    };

    CDbFieldDef() = default;
    CDbFieldDef(unsigned int id, enFieldType type, const char* name, unsigned int flags, const char* text, int size);

    std::string GetDef() const;

    // Fixed-width types count 8 bytes in a row's size estimate; variable-length ones their length.
    bool IsFixedWidth() const;
    bool IsVariableLength() const;

    unsigned int m_id = 0;
    enFieldType m_type = FT_ID_AUTOINCREMENT;
    const char* m_name = nullptr;
    unsigned int m_flags = 0;
    const char* m_text = nullptr;  // unused by every generated text
    int m_size = 0;                // the length in VARCHAR(%d) and CHAR(%d)
};
