// The FormatLogDate pseudo-column of WHERE fragments: the record time as local-time text.
#pragma once

#include <QString>

namespace logviewer {

// What the token stands for in SQL.
extern const char* const kFormatLogDateSql;

// Replaces every case-sensitive "FormatLogDate" that stands outside a single-quoted SQL literal by
// kFormatLogDateSql. Text inside literals (a user's search text) is left as it is, so it stays text.
QString expandFormatLogDate(const QString& fragment);

}  // namespace logviewer
