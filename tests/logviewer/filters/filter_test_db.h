// The filter tests' database: a temporary log database with the log tables' own definitions, rows
// seeded per test, and the ids a WHERE fragment selects when run the way the table models run it.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "logdb/logdb_test_support.h"
#include "support/temp_dir.h"

class FilterTestDb {
public:
    using Value = std::variant<std::nullptr_t, int64_t, std::string>;
    using Columns = std::vector<std::pair<std::string, Value>>;

    FilterTestDb() : m_db(logdbtest::createLogFile(m_dir.file("vexlogs.sdb"))) {}

    // Inserts one row into `table` with `columns` set (the rest NULL, a Jobs row's required Uid
    // filled in); returns the Id the insert trigger gave it.
    int64_t insert(const std::string& table, Columns columns) {
        if (table == "Jobs") {
            columns.emplace_back("Uid", std::string("uid"));
        }
        std::string names;
        std::string marks;
        for (const auto& column : columns) {
            names += (names.empty() ? "" : ",") + column.first;
            marks += marks.empty() ? "?" : ",?";
        }
        SQLite::Statement insert(*m_db, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
        int index = 1;
        for (const auto& column : columns) {
            if (const auto* number = std::get_if<int64_t>(&column.second)) {
                insert.bind(index, static_cast<int64_t>(*number));
            } else if (const auto* text = std::get_if<std::string>(&column.second)) {
                insert.bind(index, *text);
            } else {
                insert.bind(index);
            }
            ++index;
        }
        EXPECT_EQ(insert.exec(), 1);
        return logdbtest::scalar(*m_db, "SELECT Id FROM " + table + " WHERE rowid = last_insert_rowid()");
    }

    // The Ids of `table` selected by `fragment` placed after WHERE (all rows for a blank fragment,
    // as the models run it). A fragment SQLite rejects fails the test and selects nothing.
    std::set<int64_t> select(const std::string& table, const QString& fragment) {
        std::string sql = "SELECT Id FROM " + table;
        if (!fragment.trimmed().isEmpty()) {
            sql += " WHERE " + fragment.toStdString();
        }
        std::set<int64_t> ids;
        try {
            SQLite::Statement query(*m_db, sql);
            while (query.executeStep()) {
                ids.insert(query.getColumn(0).getInt64());
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << "SQLite rejected: " << sql << "\n" << error.what();
        }
        return ids;
    }

private:
    TempDir m_dir;
    std::unique_ptr<SQLite::Database> m_db;
};

// The text of a Qt string for test messages.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}
