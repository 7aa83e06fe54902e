// One log table as data: its columns, parent and triggers, and every SQL text generated from them
// once at construction.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "logdb/db_field_def.h"

class CDbTableDef {
public:
    // Triggers a child table keeps on its parent's row; used only when there is a parent.
    enum : int {
        TRIGGER_ON_INSERT = 0x1,
        TRIGGER_ON_UPDATE = 0x2,
        TRIGGER_ON_DELETE = 0x4,
    };

    CDbTableDef(const char* name, std::initializer_list<CDbFieldDef> fields, const char* parent, int triggerFlags);

    uint64_t GetFieldsCount() const { return m_count; }
    // Null when `index` is not below the column count.
    const CDbFieldDef* GetFieldDef(unsigned long index) const;
    const char* GetTableName() const { return m_name; }
    const char* GetParentName() const { return m_parent; }

    const char* GetCreateSql() const { return m_createSql.c_str(); }
    const char* GetSelectSql() const { return m_selectSql.c_str(); }
    const char* GetSelectExSql() const { return m_selectExSql.c_str(); }
    const char* GetInsertSql() const { return m_insertSql.c_str(); }
    const char* GetUpdateSql() const { return m_updateSql.c_str(); }
    const char* GetDeleteAllSql() const { return m_deleteAllSql.c_str(); }
    const char* GetRowCountSql() const { return m_rowCountSql.c_str(); }
    // The select statement with `extra` (SQL expressions) after the table's own columns, which keep
    // their places.
    std::string GetSelectSqlWith(const std::string& extra) const;

    // The triggers' estimate of a row's size: 8 per fixed-width column plus each variable value's length.
    std::string GetFieldsSizeStr() const;

private:
    void UpdateExpressions();
    std::string TriggerText(int trigger, const std::string& size) const;

    std::vector<CDbFieldDef> m_fields;
    const char* m_name;
    const char* m_parent;
    uint64_t m_count;
    int m_triggerFlags;

    std::string m_createSql;
    std::string m_selectList;
    std::string m_selectSql;
    std::string m_selectExSql;
    std::string m_insertSql;
    std::string m_updateSql;
    std::string m_deleteAllSql;
    std::string m_rowCountSql;
};
