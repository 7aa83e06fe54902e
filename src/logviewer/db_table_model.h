// CDBTableModel: the item model of one log tab. Loads rows lazily from the tab's paging source, passes
// sort and WHERE fragment to it, and finds a record by id among the loaded rows or by a record search
// on a worker thread.
#pragma once

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "logviewer/async_records_loader.h"
#include "logviewer/pagination.h"
#include "logviewer/table_row.h"

class CDBTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using SearchCallback = std::function<void(bool, QModelIndex)>;

    CDBTableModel(QObject* parent, const std::shared_ptr<IPagination>& pagination, const std::vector<QString>& headers);
    ~CDBTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QVariant getCellDataForRole(const TableRow& row, int column, int role) const;
    // Expands the FormatLogDate token and hands the result to the source, which starts again.
    void setFilter(const QString& filter);
    QString filter() const { return m_filter; }
    QString tableName() const { return m_pagination->getTableName(); }
    const std::shared_ptr<IPagination>& pagination() const { return m_pagination; }
    quint64 recordId(int row) const;
    QModelIndex findIndexById(quint64 id) const;
    void addPage(Page&& page);
    void addPageAndFindRecordId(Page&& page, quint64 id, bool& found);
    // Starts a record search; `callback` runs once on the GUI thread with whether the record was
    // found and its index. A search replaced by a second one never calls back; a search abandoned
    // by a reset calls back with false and an invalid index.
    void fetchMoreAndFindRecordIdAsync(quint64 id, SearchCallback callback);

signals:
    // A count, a page or a record search could not read the log (the rows shown stay; a later
    // fetch tries again). A search that failed so calls back with false as well.
    void sig_readFailed();

public slots:
    void onRecordSearchResult(Page page, bool find, qulonglong recordId);
    void onAsyncRecordLoaderFinished();

private slots:
    void slt_onItemsRemoved(uint firstIndex, uint lastIndex);
    void slt_cleared();
    void slt_setFilter(const QString& filter);
    // Takes the result the running search left in the mailbox, on the GUI thread.
    void deliverSearchResult();

private:
    // Where a search's thread leaves its result for the GUI thread, under a lock a thread checker
    // sees: the rows are moved, never copied, so a search holds its rows once.
    struct SearchMailbox {
        std::mutex mutex;
        bool ready = false;
        uint64_t number = 0;
        Page page;
        bool found = false;
        bool failed = false;
        qulonglong recordId = 0;
    };

    // Stops and joins a running search; its queued result, if any, is dropped by its number.
    void stopSearch();
    // Before a reset: a running search ends, and its caller hears that nothing was found.
    void abandonSearch();

    std::shared_ptr<IPagination> m_pagination;
    std::vector<TableRow> m_rows;
    std::vector<QString> m_headers;
    QString m_filter;
    std::unique_ptr<AsyncRecordsLoader> m_loader;
    SearchCallback m_searchCallback;
    uint64_t m_searchNumber = 0;  // of the last search started or stopped
    SearchMailbox m_mailbox;
    // Counted once per reset, when the view first asks; rows removed from the model leave it too.
    mutable std::optional<uint64_t> m_count;
    bool m_atEnd = false;  // a page came back short: nothing further until the next reset
};
