// Column definition texts.
#include "db_field_def.h"

#include "common/string_format.h"

namespace {
// Indexed by the numeric value of enFieldType, so the order here must match the enum; a new type
// needs its text at the same position.
constexpr const char* kColumnTexts[] = {
    "[%s] INTEGER NOT NULL PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT",
    "[%s] INTEGER",
    "[%s] DATETIME NOT NULL",
    "[%s] INT NOT NULL",
    "[%s] INT",
    "[%s] VARCHAR(%d)",
    "[%s] CHAR(%d)",
    "[%s] TEXT",
    "[%s] BLOB COLLATE BINARY",
    "[%s] DOUBLE",
    "[%s] DATETIME",
    "[%s] BLOB COLLATE BINARY",
    "[%s] INT",
    "[%s] VARCHAR(%d) COLLATE NOCASE",
};
constexpr int kTypeCount = static_cast<int>(sizeof(kColumnTexts) / sizeof(kColumnTexts[0]));
}  // namespace

CDbFieldDef::CDbFieldDef(unsigned int id, enFieldType type, const char* name, unsigned int flags, const char* text,
                         int size)
    : m_id(id), m_type(type), m_name(name), m_flags(flags), m_text(text), m_size(size) {}

std::string CDbFieldDef::GetDef() const {
    const int type = static_cast<int>(m_type);
    std::string def;
    if (type >= 0 && type < kTypeCount) {
        // These are the three types whose text contains %d. A further sized type must be added
        // here too, or its format would read an argument that was not passed.
        const bool sized = m_type == FT_VARCHAR || m_type == FT_CHAR || m_type == FT_VARCHAR_NOCASE;
        def = sized ? string_format(kColumnTexts[type], m_name, m_size) : string_format(kColumnTexts[type], m_name);
    }
    // Types 0 to 3 return their text as it stands, with their flags ignored, so a constraint such
    // as NOT NULL is not written twice.
    if (type >= 0 && type < FT_INT) {
        return def;
    }
    // The suffix order follows SQLite's grammar, where AUTOINCREMENT is part of the PRIMARY KEY
    // clause and must come after it. An FT_INT column "Id" with flags 0x03 gives "[Id] INT NOT
    // NULL PRIMARY KEY ON CONFLICT FAIL".
    if (m_flags & FLAG_NOT_NULL) {
        def += " NOT NULL";
    }
    if (m_flags & FLAG_KEY) {
        def += " PRIMARY KEY ON CONFLICT FAIL";
    }
    if (m_flags & FLAG_AUTOINCREMENT) {
        def += " AUTOINCREMENT";
    }
    if (m_flags & FLAG_UNIQUE) {
        def += " UNIQUE ON CONFLICT REPLACE";
    }
    return def;
}

// Together with IsVariableLength this splits the 14 types: each is in exactly one of the two
// lists. A new type missing from both would answer false to both questions.
bool CDbFieldDef::IsFixedWidth() const {
    switch (m_type) {
        case FT_ID_AUTOINCREMENT:
        case FT_INTEGER:
        case FT_DATETIME_NOT_NULL:
        case FT_INT_NOT_NULL:
        case FT_INT:
        case FT_DOUBLE:
        case FT_DATETIME:
        case FT_INT32:
            return true;
        default:
            return false;
    }
}

bool CDbFieldDef::IsVariableLength() const {
    switch (m_type) {
        case FT_VARCHAR:
        case FT_CHAR:
        case FT_TEXT:
        case FT_BLOB:
        case FT_BINARY:
        case FT_VARCHAR_NOCASE:
            return true;
        default:
            return false;
    }
}
