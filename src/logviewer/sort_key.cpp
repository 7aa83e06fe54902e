// SortKey: literals of read values and the keyset conditions of a sorted view.
#include "logviewer/sort_key.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

namespace logviewer {
namespace {

std::string hexOf(const void* data, int size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<size_t>(size) * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

bool byIdAlone(const std::string& column) {
    return column.empty() || column == "Id";
}

}  // namespace

SortKey SortKey::fromColumn(const SQLite::Column& value, uint64_t id) {
    SortKey key;
    key.id = id;
    switch (value.getType()) {
        case SQLITE_INTEGER:
            key.null = false;
            key.literal = std::to_string(value.getInt64());
            break;
        case SQLITE_FLOAT: {
            key.null = false;
            const double number = value.getDouble();
            if (std::isinf(number)) {
                key.literal = number > 0 ? "9e999" : "-9e999";
            } else {
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", number);
                key.literal = text;
            }
            break;
        }
        case SQLITE_TEXT:
            // As bytes: a text may hold quotes or a NUL, and must come back exactly as stored.
            key.null = false;
            key.literal = "CAST(X'" + hexOf(value.getBlob(), value.getBytes()) + "' AS TEXT)";
            break;
        case SQLITE_BLOB:
            key.null = false;
            key.literal = "X'" + hexOf(value.getBlob(), value.getBytes()) + "'";
            break;
        default:
            break;
    }
    return key;
}

std::string rowsAfter(const std::string& column, bool descending, const SortKey& key) {
    const std::string id = std::to_string(key.id);
    const char* later = descending ? "<" : ">";
    if (byIdAlone(column)) {
        return std::string("Id ") + later + " " + id;
    }
    if (key.null) {
        // NULLs come first ascending: the later NULLs, then every value; last descending: only
        // the later NULLs.
        return descending ? "(" + column + " IS NULL AND Id < " + id + ")"
                          : "((" + column + " IS NULL AND Id > " + id + ") OR " + column + " IS NOT NULL)";
    }
    const std::string tuple = "((" + column + ", Id) " + later + " (" + key.literal + ", " + id + ")";
    return descending ? tuple + " OR " + column + " IS NULL)" : tuple + ")";
}

std::string rowsBefore(const std::string& column, bool descending, const SortKey& key) {
    // What precedes a key in one direction follows it in the other, NULLs included.
    return rowsAfter(column, !descending, key);
}

std::string bothConditions(const std::string& filter, const std::string& condition) {
    if (filter.empty()) {
        return condition;
    }
    if (condition.empty()) {
        return filter;
    }
    return "(" + filter + ") AND " + condition;
}

}  // namespace logviewer
