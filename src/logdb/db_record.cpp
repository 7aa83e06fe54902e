// Id and time conversions shared by every record, and the timed record's text form.
#include "db_record.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <ctime>
#include <limits>

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}

void CDbRecord::LoadId(SQLite::Statement& statement, int column, uint64_t& id) {
    // SQLite integers are signed, so an id above the int64_t maximum is stored as a negative
    // number; the casts here and in BindId keep the bits and return the same id. A NULL column
    // reads as 0.
    id = static_cast<uint64_t>(statement.getColumn(column).getInt64());
}

void CDbRecord::BindId(SQLite::Statement& statement, int index, const uint64_t& id) {
    // Zero stands for "no id" and is bound as NULL. For an INTEGER PRIMARY KEY column, SQLite then
    // assigns the id itself on insert.
    if (id == 0) {
        statement.bind(index);
    } else {
        statement.bind(index, static_cast<int64_t>(id));
    }
}

void CDbRecord::LoadStamp(SQLite::Statement& statement, int column, time_point& t, bool unused) {
    LoadStamp(statement.getColumn(column), t, unused);
}

void CDbRecord::LoadStamp(const SQLite::Column& column, time_point& t, bool) {
    t = FromSeconds(column.getInt64());
}

void CDbRecord::BindTimestamp(SQLite::Statement& statement, int index, const time_point& t, bool) {
    // Only whole seconds are stored, so a time does not survive a round trip exactly: 12.7 s after
    // the epoch loads back as 12 s.
    statement.bind(index, static_cast<int64_t>(SecondsOf(t)));
}

int64_t CDbRecord::SecondsOf(const time_point& t) {
    // Integer division truncates toward zero, also before 1970.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / kNanosPerSecond;
}

CDbRecord::time_point CDbRecord::FromSeconds(int64_t seconds) {
    // A file written by another program can hold any 64-bit value: saturate instead of overflowing.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / kNanosPerSecond;
    // The limits are 9223372036 and -9223372036 seconds. Any value between them, multiplied by
    // 1000000000, still fits in 64 bits, so the product below cannot overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / kNanosPerSecond;
    int64_t nanos;
    if (seconds > kMax) {
        nanos = std::numeric_limits<int64_t>::max();
    } else if (seconds < kMin) {
        nanos = std::numeric_limits<int64_t>::min();
    } else {
        nanos = seconds * kNanosPerSecond;
    }
    // system_clock's tick differs between standard libraries; the cast converts nanoseconds to it,
    // dropping what a coarser tick cannot hold.
    return time_point(std::chrono::duration_cast<time_point::duration>(std::chrono::nanoseconds(nanos)));
}

CDbRecordTimed::CDbRecordTimed() : m_logDate(std::chrono::system_clock::now()) {}

std::string CDbRecordTimed::GetDateTimeStr() const {
    const time_t seconds = static_cast<time_t>(SecondsOf(m_logDate));
    struct tm local {};
    // localtime_r fills the caller's struct, so threads do not share a result as with localtime.
    // It fails when the year does not fit in tm, and the text is then empty.
    if (!localtime_r(&seconds, &local)) {
        return std::string();
    }
    char buffer[100];
    // Gives local date, time and zone abbreviation joined by underscores, so the text depends on
    // the process's time zone. strftime returns 0 when the result does not fit, which makes the
    // string empty.
    const size_t n = std::strftime(buffer, sizeof(buffer), "%F_%T_%Z", &local);
    return std::string(buffer, n);
}
