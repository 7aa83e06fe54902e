// How a typed query hands its rows to the caller: a consumer interface and an owning list of records.
#pragma once

#include <list>
#include <memory>

template <typename T>
class CDbRecordsConsumer {
public:
    virtual void ConsumeRecord(const T& record) = 0;

protected:
    // Consumers are used by reference and never deleted through this interface.
    ~CDbRecordsConsumer() = default;
};

// Keeps a copy of every record it is given, in the order given.
template <typename T>
class CDbRecords : public std::list<std::unique_ptr<T>>, public CDbRecordsConsumer<T> {
public:
    void ConsumeRecord(const T& record) override { this->push_back(std::make_unique<T>(record)); }
};
