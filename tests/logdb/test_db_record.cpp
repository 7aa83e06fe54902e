// The record layer: id and time conversions between memory and the file, the record time's text,
// and the owning record list.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>

#include "logdb/db_records.h"
#include "logdb/log_device_event.h"

namespace {

using std::chrono::nanoseconds;
using time_point = CDbRecord::time_point;

// The cast is needed where the clock's tick is coarser than a nanosecond, as the implicit
// conversion would not compile there; it drops the remainder toward zero.
time_point fromNanos(int64_t n) {
    return time_point(std::chrono::duration_cast<time_point::duration>(nanoseconds(n)));
}
int64_t nanosOf(time_point t) {
    return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
}

class RecordConversions : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each gets its own empty database; the queries
    // only pass values through SELECT and need no table.
    SQLite::Database m_db{":memory:", SQLite::OPEN_READWRITE};
};

TEST_F(RecordConversions, BindIdBindsNullForZero) {
    // The largest id lies beyond SQLite's signed 64-bit integers, so its round trip shows that no
    // bits are lost.
    const uint64_t ids[] = {0, 1, std::numeric_limits<uint64_t>::max()};
    // Both columns use the same parameter, so one bind yields the storage class to check and the
    // value to load back.
    SQLite::Statement query(m_db, "SELECT typeof(?1), ?1");
    for (uint64_t id : ids) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        query.reset();
        CDbRecord::BindId(query, 1, id);
        ASSERT_TRUE(query.executeStep());
        EXPECT_EQ(query.getColumn(0).getString(), id == 0 ? "null" : "integer");
        uint64_t loaded = 12345;
        CDbRecord::LoadId(query, 1, loaded);
        EXPECT_EQ(loaded, id);  // NULL loads as 0; 64-bit ids survive the signed column
    }
}

TEST_F(RecordConversions, BindTimestampKeepsWholeSecondsTowardZero) {
    struct Case {
        int64_t nanos;
        int64_t seconds;
    };
    // The negative cases tell truncation from flooring: -1.5 s must give -1, not -2, and
    // -0.999999999 s must give 0, not -1.
    const Case cases[] = {
        {2000000000, 2}, {2999999999, 2}, {-1500000000, -1}, {-999999999, 0}, {0, 0},
    };
    SQLite::Statement query(m_db, "SELECT ?");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nanos);
        query.reset();
        CDbRecord::BindTimestamp(query, 1, fromNanos(c.nanos));
        ASSERT_TRUE(query.executeStep());
        EXPECT_EQ(query.getColumn(0).getInt64(), c.seconds);
    }
}

TEST_F(RecordConversions, LoadStampMultipliesAndSaturates) {
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* value;
        int64_t nanos;
    };
    const Case cases[] = {
        {"2", 2000000000},     {"-1", -1000000000},
        {"NULL", 0},           {"9223372036", 9223372036000000000},  // the largest second that fits
        {"9223372037", kMax},                                        // one more would overflow
        {"-9223372037", kMin}, {"9223372036854775807", kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is spliced in as an SQL literal, so NULL reaches LoadStamp as a real NULL and
        // not as text.
        SQLite::Statement query(m_db, std::string("SELECT ") + c.value);
        ASSERT_TRUE(query.executeStep());
        // Starts off nonzero, so the NULL case passes only if LoadStamp writes the 0 itself.
        time_point loaded = fromNanos(42);
        CDbRecord::LoadStamp(query, 0, loaded);
        EXPECT_EQ(nanosOf(loaded), c.nanos);
    }
}

TEST(RecordTime, NewRecordsAreTimedNowAndHaveNoId) {
    const auto before = std::chrono::system_clock::now();
    CLogDeviceEvent record;
    EXPECT_EQ(record.m_id, 0u);
    EXPECT_GE(record.GetDateTime(), before);
    EXPECT_LE(record.GetDateTime(), std::chrono::system_clock::now());
}

TEST(RecordTime, DateTimeTextIsLocalTime) {
    const char* previous = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer is
    // only tested for null.
    const std::string saved = previous ? previous : "";
    CLogDeviceEvent record;
    setenv("TZ", "UTC", 1);
    tzset();
    record.m_logDate = fromNanos(0);
    EXPECT_EQ(record.GetDateTimeStr(), "1970-01-01_00:00:00_UTC");
    record.m_logDate = fromNanos(-1500000000);  // toward zero: the epoch's second
    // -1.5 s is cut to -1 s, one second before midnight; flooring would print 23:59:58.
    EXPECT_EQ(record.GetDateTimeStr(), "1969-12-31_23:59:59_UTC");
    // POSIX offsets count westward, so -1 means one hour ahead of UTC and 07:04:09 becomes
    // 08:04:09.
    setenv("TZ", "CET-1", 1);  // a POSIX rule: no time zone data needed
    tzset();
    record.m_logDate = fromNanos(1709622249LL * 1000000000);  // 2024-03-05 07:04:09 UTC
    EXPECT_EQ(record.GetDateTimeStr(), "2024-03-05_08:04:09_CET");
    // TZ belongs to the whole process, so later tests need the old state back. An unset TZ is not
    // the same as an empty one, hence the two branches.
    if (previous) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Counts live instances, to show that the list owns and releases its copies.
struct Counted {
    static int s_live;
    int value;
    explicit Counted(int v) : value(v) { ++s_live; }
    // Copies must count too, or their destructors would push the total below zero.
    Counted(const Counted& other) : value(other.value) { ++s_live; }
    ~Counted() { --s_live; }
};
int Counted::s_live = 0;

TEST(RecordList, KeepsCopiesInCallOrderAndReleasesThem) {
    {
        CDbRecords<Counted> records;
        CDbRecordsConsumer<Counted>& consumer = records;
        for (int i = 1; i <= 3; ++i) {
            // Dies at the end of each pass, so the three instances counted after the loop are the
            // list's own copies.
            const Counted local(i);
            consumer.ConsumeRecord(local);
        }
        EXPECT_EQ(Counted::s_live, 3);
        std::vector<int> values;
        for (const auto& record : records) {
            values.push_back(record->value);
        }
        EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(Counted::s_live, 0);
}

}  // namespace
