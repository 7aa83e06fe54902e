// IPagination and CPagination<Record, Converter>: the paging source of one log tab. It hands out the
// records of one table page by page, already converted to display rows, under the tab's WHERE
// fragment and sort. Each page continues after the sort key of the last row handed out, so rows the
// agent writes or deletes meanwhile neither repeat a row nor hide one.
#pragma once

#include <QObject>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/string_format.h"
#include "logdb/db_records.h"
#include "logdb/vex_logs.h"
#include "logviewer/record_batch.h"
#include "logviewer/sort_key.h"
#include "logviewer/table_row.h"

class IPagination : public QObject {
    Q_OBJECT
public:
    IPagination(const QString& dbName, const QString& tableName, QObject* parent);
    ~IPagination() override;

    virtual unsigned int getTotalRecordCount() const = 0;
    virtual void setSortingOptions(const QString& column, Qt::SortOrder order) = 0;
    virtual void setFilter(const QString& filter) = 0;
    virtual Page getNextPage(bool search) = 0;
    virtual const QString& getTableName() const { return m_tableName; }
    virtual void onRowsRemoved(uint64_t firstId, uint64_t lastId, uint64_t count) = 0;
    // Forgets the rows handed out after the first `handedOut`, so that the next page reads them again:
    // the model calls it when it drops the rows of a replaced search.
    virtual void rewind(size_t handedOut) { (void)handedOut; }
    // A reader of every row of the filter and sort as they are now, converted, in one pass apart
    // from the paging. It runs on any thread and outlives this source; `sink(row)` returns false
    // to stop. It returns false when the file could not be read.
    using RowSink = std::function<bool(const TableRow&)>;
    using RowReader = std::function<bool(const RowSink&)>;
    virtual RowReader allRowsReader() const = 0;

    // The count and the next page told apart from a failed read (a file locked past the read
    // time-out, say): false then, and a page keeps the rows read before the failure.
    virtual bool countRecords(uint64_t& count) const = 0;
    virtual bool readNextPage(unsigned int limit, Page& page) = 0;
    // Where a record stands in the view: whether the filtered table holds it, and how many rows
    // precede it in the view's order.
    struct RecordPlace {
        enum Outcome { Failed, Missing, Present } outcome = Failed;
        uint64_t rowsBefore = 0;
    };
    virtual RecordPlace locateRecord(uint64_t id) const = 0;
    // The rows handed out since the last reset.
    virtual size_t handedOutCount() const = 0;

    static constexpr unsigned int kViewPageSize = 250;
    static constexpr unsigned int kSearchPageSize = 2000;
    // The most rows one read of a record search takes: each read is a short transaction, so the
    // agent's writes wait for one chunk at most.
    static constexpr unsigned int kSearchChunkSize = 100000;

signals:
    void sig_rowsRemoved(uint first, uint last);
    void sig_cleared();

protected slots:
    // The agent's report that rows were deleted; only a report for this database and table counts.
    void onRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId, uint64_t count);

protected:
    // Writes the debug line of a matching removal report.
    static void traceRowsRemoved(uint64_t firstId, uint64_t lastId, uint64_t count);

    QString m_dbName;
    QString m_tableName;
};

template <typename Record, typename Converter>
class CPagination : public IPagination {
public:
    CPagination(const QString& dbName, std::shared_ptr<CVexLogs> logs)
        : IPagination(dbName, QString::fromLatin1(Record::GetTableDef()->GetTableName()), nullptr),
          m_logs(std::move(logs)) {}

    unsigned int getTotalRecordCount() const override {
        uint64_t count = 0;
        return countRecords(count) ? static_cast<unsigned int>(std::min<uint64_t>(count, UINT32_MAX)) : 0;
    }

    bool countRecords(uint64_t& count) const override {
        std::string filter;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            filter = m_filter.toStdString();
        }
        return m_logs && m_logs->CountTableRows<Record>(filter, count);
    }

    // `column` is a header text; only the column map turns it into SQL, so outside text never
    // reaches the ORDER BY clause. An unknown header leaves the column empty and pages empty.
    void setSortingOptions(const QString& column, Qt::SortOrder order) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sortColumn = Converter::getColumnMap()->modelColumnToDbOne(column).toStdString();
            m_sortOrder = order;
            forgetHandedOut();
        }
        emit sig_cleared();
    }

    void setFilter(const QString& filter) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_filter = filter;
            forgetHandedOut();
        }
        emit sig_cleared();
    }

    Page getNextPage(bool search) override {
        Page page;
        readNextPage(search ? kSearchPageSize : kViewPageSize, page);
        return page;
    }

    bool readNextPage(unsigned int limit, Page& page) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string after = m_lastKey ? logviewer::rowsAfter(m_sortColumn, descending(), *m_lastKey) : "";
        PageBuilder builder;
        // Rows read before a failure are kept; the engine logs the failure itself.
        const bool read =
            m_logs && m_logs->template SelectWithExtra<Record>(builder, keyExpression(),
                                                               logviewer::bothConditions(m_filter.toStdString(), after),
                                                               orderText(), string_format("%u", limit));
        page = logviewer::convertRecords<Converter>(builder.records);
        for (const TableRow& row : page) {
            m_loadedIds.push_back(row.id);
        }
        if (!page.empty()) {
            builder.lastKey.id = page.back().id;
            m_lastKey = builder.lastKey;
            m_pageEnds.emplace_back(m_loadedIds.size(), builder.lastKey);
        }
        return read;
    }

    RecordPlace locateRecord(uint64_t id) const override {
        std::string filter;
        std::string column;
        bool down = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            filter = m_filter.toStdString();
            column = m_sortColumn;
            down = descending();
        }
        RecordPlace place;
        if (!m_logs) {
            return place;
        }
        PageBuilder target;
        const std::string byId =
            logviewer::bothConditions(filter, string_format("Id = %llu", static_cast<unsigned long long>(id)));
        if (!m_logs->template SelectWithExtra<Record>(target, keyExpression(column), byId, std::string(), "1")) {
            return place;
        }
        if (target.records.empty()) {
            place.outcome = RecordPlace::Missing;
            return place;
        }
        target.lastKey.id = id;
        const std::string before =
            logviewer::bothConditions(filter, logviewer::rowsBefore(column, down, target.lastKey));
        if (m_logs->template CountTableRows<Record>(before, place.rowsBefore)) {
            place.outcome = RecordPlace::Present;
        }
        return place;
    }

    size_t handedOutCount() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loadedIds.size();
    }

    RowReader allRowsReader() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return [logs = m_logs, where = m_filter.toStdString(), order = orderText()](const RowSink& sink) {
            return logs && logs->template ReadAllSeparately<Record>(where, order, [&sink](const Record& record) {
                       return sink(Converter::convertRecord(record));
                   });
        };
    }

    // The deleted rows this source handed out leave the model, one run of positions at a time from
    // the last, so that each run's positions still hold when the model takes it.
    void onRowsRemoved(uint64_t firstId, uint64_t lastId, uint64_t count) override {
        traceRowsRemoved(firstId, lastId, count);
        std::vector<std::pair<uint, uint>> runs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::deque<uint64_t> kept;
            size_t position = 0;
            for (const uint64_t id : m_loadedIds) {
                if (id >= firstId && id <= lastId) {
                    if (!runs.empty() && runs.back().second + 1 == position) {
                        runs.back().second = static_cast<uint>(position);
                    } else {
                        runs.emplace_back(static_cast<uint>(position), static_cast<uint>(position));
                    }
                } else {
                    kept.push_back(id);
                }
                ++position;
            }
            if (runs.empty()) {
                return;
            }
            m_loadedIds = std::move(kept);
            for (auto& end : m_pageEnds) {
                size_t removedBefore = 0;
                for (const auto& run : runs) {
                    if (run.first < end.first) {
                        removedBefore += std::min<size_t>(run.second + 1, end.first) - run.first;
                    }
                }
                end.first -= removedBefore;
            }
        }
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            emit sig_rowsRemoved(run->first, run->second);
        }
    }

    void rewind(size_t handedOut) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (handedOut >= m_loadedIds.size()) {
            return;
        }
        while (!m_pageEnds.empty() && m_pageEnds.back().first > handedOut) {
            m_pageEnds.pop_back();
        }
        // The model keeps whole pages, so a page ends where it stops.
        m_loadedIds.resize(m_pageEnds.empty() ? 0 : m_pageEnds.back().first);
        m_lastKey.reset();
        if (!m_pageEnds.empty()) {
            m_lastKey = m_pageEnds.back().second;
        }
    }

protected:
    // Keeps the records as the query reads them, and the sort key of the last one (its id is the
    // row's, filled in once converted).
    class PageBuilder : public CDbKeyedRecordsConsumer<Record> {
    public:
        void ConsumeRecord(const Record& record, const SQLite::Column& key) override {
            records.push_back(record);
            lastKey = logviewer::SortKey::fromColumn(key, 0);
        }
        std::vector<Record> records;
        logviewer::SortKey lastKey;
    };

    bool descending() const { return m_sortOrder != Qt::AscendingOrder; }
    // The sort key each row is read with; without a sort column the statement fails on its order.
    std::string keyExpression() const { return keyExpression(m_sortColumn); }
    static std::string keyExpression(const std::string& column) { return column.empty() ? "NULL" : column; }
    // Id breaks the ties of the sort key in the same direction, so that the key of a row is unique.
    std::string orderText() const {
        const char* direction = descending() ? "DESC" : "ASC";
        std::string order = string_format("%s %s", m_sortColumn.c_str(), direction);
        if (!m_sortColumn.empty() && m_sortColumn != "Id") {
            order += string_format(", Id %s", direction);
        }
        return order;
    }
    void forgetHandedOut() {
        m_loadedIds.clear();
        m_pageEnds.clear();
        m_lastKey.reset();
    }

    std::shared_ptr<CVexLogs> m_logs;
    std::deque<uint64_t> m_loadedIds;
    // Where each page handed out ended: the rows handed out by then and the last row's key.
    std::vector<std::pair<size_t, logviewer::SortKey>> m_pageEnds;
    std::optional<logviewer::SortKey> m_lastKey;
    std::string m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filter;
    mutable std::mutex m_mutex;
};
