// SortKey: where a page of a sorted log view ends (the sort column's value and the row's id), and the
// SQL conditions for the rows after such a key, or before it, in the view's order.
#pragma once

#include <cstdint>
#include <string>

namespace SQLite {
class Column;
}  // namespace SQLite

namespace logviewer {

struct SortKey {
    bool null = true;     // the sort column's value is NULL (or the view sorts by id alone)
    std::string literal;  // that value as an SQL literal, of the storage class it was read with
    uint64_t id = 0;

    static SortKey fromColumn(const SQLite::Column& value, uint64_t id);
};

// The rows that follow `key` in ORDER BY column, Id (both ascending or both descending), SQLite's
// order: NULL sorts first ascending and last descending. An empty column or "Id" orders by id alone.
std::string rowsAfter(const std::string& column, bool descending, const SortKey& key);
// The rows that precede `key` in the same order.
std::string rowsBefore(const std::string& column, bool descending, const SortKey& key);
// `filter` and `condition` joined by AND; either may be empty.
std::string bothConditions(const std::string& filter, const std::string& condition);

}  // namespace logviewer
