// IPagination and CPagination<Record, Converter>: the paging source of one log tab. It hands out the
// records of one table page by page, already converted to display rows, under the tab's WHERE
// fragment and sort, and counts the rows it handed out since its last reset as the next OFFSET.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/string_format.h"
#include "logdb/db_records.h"
#include "logdb/vex_logs.h"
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

    static constexpr unsigned int kViewPageSize = 250;
    static constexpr unsigned int kSearchPageSize = 2000;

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
        std::string filter;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            filter = m_filter.toStdString();
        }
        return m_logs ? m_logs->GetTableRowCount<Record>(filter) : 0;
    }

    // `column` is a header text; only the column map turns it into SQL, so outside text never
    // reaches the ORDER BY clause. An unknown header leaves the column empty and pages empty.
    void setSortingOptions(const QString& column, Qt::SortOrder order) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sortColumn = Converter::getColumnMap()->modelColumnToDbOne(column).toStdString();
            m_sortOrder = order;
            m_loadedIds.clear();
        }
        emit sig_cleared();
    }

    void setFilter(const QString& filter) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_filter = filter;
            m_loadedIds.clear();
        }
        emit sig_cleared();
    }

    Page getNextPage(bool search) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string offset = string_format("%lu", static_cast<unsigned long>(m_loadedIds.size()));
        const std::string limit = string_format("%u", search ? kSearchPageSize : kViewPageSize);
        PageBuilder builder(m_loadedIds);
        if (m_logs) {
            // Rows read before a failure are kept; the engine logs the failure itself.
            m_logs->Select<Record>(builder, m_filter.toStdString(), orderClause(), limit, offset);
        }
        return std::move(builder.page);
    }

    RowReader allRowsReader() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return [logs = m_logs, where = m_filter.toStdString(), order = orderClause()](const RowSink& sink) {
            return logs && logs->template ReadAllSeparately<Record>(where, order, [&sink](const Record& record) {
                       return sink(Converter::convertRecord(record));
                   });
        };
    }

    void onRowsRemoved(uint64_t firstId, uint64_t lastId, uint64_t count) override {
        traceRowsRemoved(firstId, lastId, count);
    }

    void rewind(size_t handedOut) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (handedOut < m_loadedIds.size()) {
            m_loadedIds.resize(handedOut);
        }
    }

protected:
    // The ORDER BY text of the current sort; called with the mutex held.
    std::string orderClause() const {
        const char* direction = m_sortOrder != Qt::AscendingOrder ? "DESC" : "ASC";
        std::string order = string_format("%s %s", m_sortColumn.c_str(), direction);
        // Id breaks the ties of the sort key in the same direction: with OFFSET paging, equal rows
        // would otherwise come in a different order from one query to the next.
        if (!m_sortColumn.empty() && m_sortColumn != "Id") {
            order += string_format(", Id %s", direction);
        }
        return order;
    }

    // Converts each record as the query reads it, so that no list of records is kept alongside.
    class PageBuilder : public CDbRecordsConsumer<Record> {
    public:
        explicit PageBuilder(std::deque<uint64_t>& ids) : m_ids(ids) {}
        void ConsumeRecord(const Record& record) override {
            page.push_back(Converter::convertRecord(record));
            m_ids.push_back(page.back().id);
        }
        Page page;

    private:
        std::deque<uint64_t>& m_ids;
    };

    std::shared_ptr<CVexLogs> m_logs;
    std::deque<uint64_t> m_loadedIds;
    std::string m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filter;
    mutable std::mutex m_mutex;
};
