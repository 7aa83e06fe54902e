// How a typed query hands its rows to the caller: a consumer interface and an owning list of records.
#pragma once

#include <list>
#include <memory>

namespace SQLite {
class Column;
}  // namespace SQLite

template <typename T>
class CDbRecordsConsumer {
public:
    virtual void ConsumeRecord(const T& record) = 0;

protected:
    // Consumers are used by reference and never deleted through this interface.
    ~CDbRecordsConsumer() = default;
};

// Takes each record together with the extra value the query read beside it (its sort key, say).
template <typename T>
class CDbKeyedRecordsConsumer {
public:
    virtual void ConsumeRecord(const T& record, const SQLite::Column& extra) = 0;

protected:
    ~CDbKeyedRecordsConsumer() = default;
};

// Keeps a copy of every record it is given, in the order given.
template <typename T>
class CDbRecords : public std::list<std::unique_ptr<T>>, public CDbRecordsConsumer<T> {
public:
    void ConsumeRecord(const T& record) override { this->push_back(std::make_unique<T>(record)); }
};
