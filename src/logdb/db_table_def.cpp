// Generation of a table's SQL texts. The texts are the log file's schema, shared with the agent that
// writes the file: every space in them matters.
#include "db_table_def.h"

#include "common/string_format.h"

namespace {
// Only a starting capacity that saves reallocations; a text that outgrows it simply grows.
constexpr size_t kReserve = 256;

// The trigger bodies are laid out with runs of exactly 42 spaces between their pieces. (A number, not
// a string object: the log tables are built during static initialisation of other files.)
constexpr size_t kTriggerGap = 42;

// The comma depends on whether the list is still empty, so adding [A] and then [B] gives "[A],[B]"
// with no space and no trailing comma.
void addItem(std::string& list, const std::string& item) {
    if (!list.empty()) {
        list += ",";
    }
    list += item;
}

std::string joinPieces(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (!text.empty()) {
            text.append(kTriggerGap, ' ');
        }
        text += piece;
    }
    return text;
}

std::string reserved() {
    std::string s;
    s.reserve(kReserve);
    return s;
}
}  // namespace

// The name and parent pointers are stored, not copied, so the strings must outlive the table;
// string literals do. m_fields is declared before m_count and is therefore filled before its size
// is taken.
CDbTableDef::CDbTableDef(const char* name, std::initializer_list<CDbFieldDef> fields, const char* parent,
                         int triggerFlags)
    : m_fields(fields), m_name(name), m_parent(parent), m_count(m_fields.size()), m_triggerFlags(triggerFlags) {
    UpdateExpressions();
}

const CDbFieldDef* CDbTableDef::GetFieldDef(unsigned long index) const {
    return index < m_count ? &m_fields[index] : nullptr;
}

// Two fixed-width columns and a variable one called Name give "16  + ifnull(length(NEW.Name), 0)".
// The ifnull matters because length(NULL) is NULL and would turn the whole sum into NULL. NEW
// exists only in insert and update triggers, so the delete trigger must not use this text.
std::string CDbTableDef::GetFieldsSizeStr() const {
    unsigned int fixed = 0;
    std::string variable = reserved();
    for (const CDbFieldDef& field : m_fields) {
        if (field.IsFixedWidth()) {
            fixed += 8;
        } else if (field.IsVariableLength()) {
            variable += string_format(" + ifnull(length(NEW.%s), 0)", field.m_name);
        }
    }
    return string_format("%d %s", fixed, variable.c_str());
}

std::string CDbTableDef::TriggerText(int trigger, const std::string& size) const {
    const char* t = m_name;
    const char* p = m_parent;
    switch (trigger) {
        // The parent row must go in first: last_insert_rowid() then yields its new Id, which is
        // copied to the child row. That copy is itself an update of the child and fires the update
        // trigger if there is one; with OLD.Id still NULL it matches no parent row.
        case TRIGGER_ON_INSERT:
            return joinPieces({string_format("CREATE TRIGGER IF NOT EXISTS [%s.OnInsert]", t), "AFTER INSERT",
                               string_format("ON %s", t), "BEGIN",
                               string_format("INSERT INTO %s (Size) VALUES (%s);", p, size.c_str()),
                               string_format("UPDATE %s SET Id = last_insert_rowid() WHERE rowid = NEW.rowid;", t),
                               "END;"});
        case TRIGGER_ON_UPDATE:
            return joinPieces({string_format("CREATE TRIGGER IF NOT EXISTS [%s.OnUpdate]", t), "AFTER UPDATE",
                               string_format("ON %s", t), "BEGIN",
                               string_format("UPDATE %s SET Size = %s WHERE Id = OLD.Id;", p, size.c_str()), "END;"});
        case TRIGGER_ON_DELETE:
            return joinPieces({string_format("CREATE TRIGGER IF NOT EXISTS [%s.OnDelete]", t), "AFTER DELETE",
                               string_format("ON %s", t), "BEGIN",
                               string_format("DELETE FROM %s WHERE Id = OLD.Id;", p), "END;"});
        default:
            return std::string();
    }
}

// Parameter order is the contract with Save: the key comes last in both insert and update. For Id
// (key), A and B the texts hold "([A],[B],[Id]) VALUES(?,?,?)" and "SET [A]=?,[B]=?  WHERE
// [Id]=?", so A is 1, B is 2 and Id is 3 in both. The select list keeps declaration order, with Id
// at column 0.
void CDbTableDef::UpdateExpressions() {
    std::string columns = reserved();
    std::string selectList = reserved();
    std::string insertList = reserved();
    std::string assignments = reserved();
    std::string placeholders = reserved();
    std::string indexes = reserved();
    std::string triggers = reserved();
    std::string keyCondition;
    std::string selectKeyCondition;
    const char* keyName = nullptr;
    std::vector<const char*> selectKeys;

    for (const CDbFieldDef& field : m_fields) {
        const std::string bracketed = string_format("[%s]", field.m_name);
        addItem(columns, field.GetDef());
        addItem(selectList, bracketed);
        addItem(placeholders, "?");
        // At most one column may carry FLAG_KEY: a second would replace the first in keyName,
        // leaving the insert with more placeholders than columns.
        if (field.m_flags & CDbFieldDef::FLAG_KEY) {
            keyName = field.m_name;
        } else {
            addItem(insertList, bracketed);
            addItem(assignments, bracketed + "=?");
        }
        if (field.m_flags & CDbFieldDef::FLAG_SELECT_KEY) {
            selectKeys.push_back(field.m_name);
        }
        if (field.m_flags & (CDbFieldDef::FLAG_INDEX | CDbFieldDef::FLAG_UNIQUE_INDEX)) {
            // The word also ends the index name, so a unique index on A of table T is
            // idx_T_AUNIQUE and a plain one idx_T_A. When both flags are set, unique wins.
            const char* unique = (field.m_flags & CDbFieldDef::FLAG_UNIQUE_INDEX) ? "UNIQUE" : "";
            indexes += " ";
            indexes += string_format("CREATE %s INDEX IF NOT EXISTS [idx_%s_%s%s] ON [%s] (%s);", unique, m_name,
                                     field.m_name, unique, m_name, field.m_name);
        }
    }

    if (keyName) {
        const std::string bracketed = string_format("[%s]", keyName);
        addItem(insertList, bracketed);
        keyCondition = string_format(" WHERE %s=?", bracketed.c_str());
    }
    // Without a key column, the first select key supplies the update's condition; among several
    // select keys, the last one decides the extended select.
    for (const char* selectKey : selectKeys) {
        const std::string condition = string_format(" WHERE [%s]=?", selectKey);
        if (keyCondition.empty()) {
            keyCondition = condition;
        }
        selectKeyCondition = condition;
    }

    std::string foreignKey;
    if (m_parent) {
        // The leading comma is needed because this clause follows the column list inside the same
        // parentheses.
        foreignKey = string_format(", FOREIGN KEY (Id) REFERENCES %s (Id) ON DELETE CASCADE", m_parent);
        if (m_triggerFlags != 0) {
            const std::string size = GetFieldsSizeStr();
            for (int trigger : {TRIGGER_ON_INSERT, TRIGGER_ON_UPDATE, TRIGGER_ON_DELETE}) {
                if (m_triggerFlags & trigger) {
                    triggers += " ";
                    triggers += TriggerText(trigger, size);
                }
            }
        }
    }

    // The text holds several statements, the table first because the indexes and triggers refer to
    // it. It has to be run by a call that executes them all; a single prepared statement compiles
    // just the first.
    m_createSql =
        string_format("CREATE TABLE IF NOT EXISTS [%s] (%s %s);", m_name, columns.c_str(), foreignKey.c_str()) +
        indexes + triggers;
    m_selectList = selectList;
    m_selectSql = string_format("SELECT %s FROM [%s]", selectList.c_str(), m_name);
    m_selectExSql = string_format("SELECT %s FROM [%s] %s", selectList.c_str(), m_name, selectKeyCondition.c_str());
    m_insertSql = string_format("INSERT INTO [%s] (%s) VALUES(%s);", m_name, insertList.c_str(), placeholders.c_str());
    m_updateSql = string_format("UPDATE [%s] SET %s %s ", m_name, assignments.c_str(), keyCondition.c_str());
    m_deleteAllSql = string_format("DELETE FROM %s ", m_name);
    m_rowCountSql = string_format("SELECT Count(*) FROM %s", m_name);
}

// `extra` is pasted in as SQL and must hold at least one expression, or the comma before it is a
// syntax error. Its first value is read at column index m_count, counting from 0.
std::string CDbTableDef::GetSelectSqlWith(const std::string& extra) const {
    return string_format("SELECT %s, %s FROM [%s]", m_selectList.c_str(), extra.c_str(), m_name);
}
