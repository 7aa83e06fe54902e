// The record classes' common base: the three virtual operations, the record id and time, and the
// conversions between values in memory and in the file that every record shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "logdb/db_table_def.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

class CDbRecord {
public:
    using time_point = std::chrono::system_clock::time_point;

    // What Save binds: OPER_SELECT_KEY only the select-by-key parameter, every other value the full
    // parameter list, which the insert and the update texts share.
    enum OperType : int32_t {
        OPER_FULL = 0,
        OPER_SELECT_KEY = 4,
    };

    virtual const CDbTableDef* GetDbTableDef() const = 0;
    // Fills the record from the statement's current row; false when the row could not be read whole
    // (the failure is logged and the members read so far keep their new values).
    virtual bool Load(SQLite::Statement& statement) = 0;
    virtual void Save(SQLite::Statement& statement, OperType type) = 0;
    virtual ~CDbRecord() = default;

    // NULL reads as 0.
    static void LoadId(SQLite::Statement& statement, int column, uint64_t& id);
    // 0 binds NULL, so that a child table's insert trigger gives the row its id.
    static void BindId(SQLite::Statement& statement, int index, const uint64_t& id);
    // The file keeps whole seconds; memory keeps nanoseconds. NULL loads as the epoch, and seconds
    // outside what nanoseconds can hold load as the nearest time that can be held.
    static void LoadStamp(SQLite::Statement& statement, int column, time_point& t, bool unused = false);
    static void LoadStamp(const SQLite::Column& column, time_point& t, bool unused = false);
    // Binds the time in whole seconds, rounded toward zero.
    static void BindTimestamp(SQLite::Statement& statement, int index, const time_point& t, bool unused = false);

    static int64_t SecondsOf(const time_point& t);
    static time_point FromSeconds(int64_t seconds);

protected:
    CDbRecord() = default;
    CDbRecord(const CDbRecord&) = default;
    CDbRecord& operator=(const CDbRecord&) = default;
};

class CDbRecordWithId : public CDbRecord {
public:
    uint64_t m_id = 0;  // the Events row's id; 0 until stored or loaded
};

class CDbRecordTimed : public CDbRecordWithId {
public:
    CDbRecordTimed();

    time_point GetDateTime() const { return m_logDate; }
    // The record time in local time as "%F_%T_%Z"; empty when it does not fit the buffer.
    std::string GetDateTimeStr() const;

    time_point m_logDate;
};

// Ties a record class T to its table definition.
template <typename T, typename Base>
class CDbRecordTmpl : public Base {
public:
    const CDbTableDef* GetDbTableDef() const override { return T::GetTableDef(); }
};
