// CDBTableModel: lazy fetching, roles and headers, sort and filter resets, and the record search.
#include "logviewer/db_table_model.h"

#include <QDebug>
#include <QMetaType>
#include <QThread>
#include <algorithm>

#include "common/gui_thread_queue.h"
#include "logviewer/date_token.h"

CDBTableModel::CDBTableModel(QObject* parent, const std::shared_ptr<IPagination>& pagination,
                             const std::vector<QString>& headers)
    : QAbstractTableModel(parent), m_pagination(pagination), m_headers(headers) {
    qRegisterMetaType<Page>("Page");
    connect(m_pagination.get(), &IPagination::sig_rowsRemoved, this, &CDBTableModel::slt_onItemsRemoved);
    connect(m_pagination.get(), &IPagination::sig_cleared, this, &CDBTableModel::slt_cleared);
}

CDBTableModel::~CDBTableModel() {
    m_searchCallback = nullptr;
    m_loader.reset();
    // The search has ended: a hand-over it left queued must not reach a model that is gone.
    syncobject::GuiThreadQueue::instance().forget(this);
    // The source may outlive the model; its signals must not reach a model that is gone.
    disconnect(m_pagination.get(), nullptr, this, nullptr);
}

int CDBTableModel::rowCount(const QModelIndex&) const {
    return static_cast<int>(m_rows.size());
}

int CDBTableModel::columnCount(const QModelIndex&) const {
    return static_cast<int>(m_headers.size());
}

bool CDBTableModel::canFetchMore(const QModelIndex&) const {
    // The view's fetches wait for a running search, whose rows come next in the view's order.
    if (m_loader || m_atEnd) {
        return false;
    }
    if (!m_count) {
        uint64_t count = 0;
        if (!m_pagination->countRecords(count)) {
            emit const_cast<CDBTableModel*>(this)->sig_readFailed();
            return false;
        }
        m_count = count;
    }
    return *m_count > m_rows.size();
}

void CDBTableModel::fetchMore(const QModelIndex&) {
    if (m_loader) {
        return;
    }
    Page page;
    const bool read = m_pagination->readNextPage(IPagination::kViewPageSize, page);
    if (read && page.size() < IPagination::kViewPageSize) {
        m_atEnd = true;
    }
    addPage(std::move(page));
    if (!read) {
        emit sig_readFailed();
    }
}

QVariant CDBTableModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || static_cast<size_t>(index.row()) >= m_rows.size()) {
        return QVariant();
    }
    return getCellDataForRole(m_rows[static_cast<size_t>(index.row())], index.column(), role);
}

QVariant CDBTableModel::getCellDataForRole(const TableRow& row, int column, int role) const {
    return column < 0 ? QVariant() : row.cells.value(static_cast<size_t>(column), role);
}

QVariant CDBTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < 0 || static_cast<size_t>(section) >= m_headers.size()) {
            return QVariant();
        }
        return m_headers[static_cast<size_t>(section)];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CDBTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || static_cast<size_t>(column) >= m_headers.size()) {
        return;
    }
    abandonSearch();
    m_pagination->setSortingOptions(m_headers[static_cast<size_t>(column)], order);
}

void CDBTableModel::setFilter(const QString& filter) {
    abandonSearch();
    m_filter = logviewer::expandFormatLogDate(filter);
    m_pagination->setFilter(m_filter);
}

void CDBTableModel::slt_setFilter(const QString& filter) {
    setFilter(filter);
}

quint64 CDBTableModel::recordId(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) {
        return 0;
    }
    return m_rows[static_cast<size_t>(row)].id;
}

QModelIndex CDBTableModel::findIndexById(quint64 id) const {
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id == id) {
            return index(static_cast<int>(row), 0);
        }
    }
    return QModelIndex();
}

void CDBTableModel::addPage(Page&& page) {
    if (page.empty()) {
        return;
    }
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    if (m_rows.empty()) {
        m_rows = std::move(page);  // a search's rows are taken whole, without a second array beside them
    } else {
        m_rows.insert(m_rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    endInsertRows();
}

void CDBTableModel::addPageAndFindRecordId(Page&& page, quint64 id, bool& found) {
    for (const TableRow& row : page) {
        if (row.id == id) {
            found = true;
            break;
        }
    }
    addPage(std::move(page));
}

void CDBTableModel::fetchMoreAndFindRecordIdAsync(quint64 id, SearchCallback callback) {
    auto loader = std::make_unique<AsyncRecordsLoader>(m_pagination, static_cast<unsigned long>(m_rows.size()));
    // The replaced search is joined here; its callback is dropped uncalled, and the rows it read are
    // never shown, so the source reads them again rather than leave a gap in the model.
    if (m_loader) {
        stopSearch();
        m_pagination->rewind(m_rows.size());
    }
    m_loader = std::move(loader);
    m_searchCallback = std::move(callback);
    const uint64_t number = ++m_searchNumber;
    // By name and direct: it runs on the loader's ending thread, which hands it to the GUI thread.
    connect(m_loader.get(), SIGNAL(finished()), this, SLOT(onAsyncRecordLoaderFinished()), Qt::DirectConnection);
    // Runs on the search's thread while it emits; the GUI thread takes the result from the mailbox.
    // A result of a search that was replaced or stopped meanwhile carries an old number.
    connect(
        m_loader.get(), &AsyncRecordsLoader::recordSearchResult, m_loader.get(),
        [this, number, loader = m_loader.get()](const Page& page, bool find, qulonglong recordId) {
            {
                std::lock_guard<std::mutex> lock(m_mailbox.mutex);
                m_mailbox.ready = true;
                m_mailbox.number = number;
                // The emitting loader is done with its page: take its rows instead of a copy.
                m_mailbox.page = std::move(const_cast<Page&>(page));
                m_mailbox.found = find;
                m_mailbox.failed = loader->failed();
                m_mailbox.recordId = recordId;
            }
            syncobject::GuiThreadQueue::instance().post(this, [this] { deliverSearchResult(); });
        },
        Qt::DirectConnection);
    m_loader->fetchMoreAndFindRecordId(id);
}

void CDBTableModel::onRecordSearchResult(Page page, bool find, qulonglong recordId) {
    addPage(std::move(page));
    m_loader.reset();
    if (m_searchCallback) {
        m_searchCallback(find, findIndexById(recordId));
    }
}

void CDBTableModel::deliverSearchResult() {
    Page page;
    bool found = false;
    bool failed = false;
    qulonglong recordId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mailbox.mutex);
        if (!m_mailbox.ready || m_mailbox.number != m_searchNumber || !m_loader) {
            return;
        }
        m_mailbox.ready = false;
        page = std::move(m_mailbox.page);
        m_mailbox.page.clear();
        found = m_mailbox.found;
        failed = m_mailbox.failed;
        recordId = m_mailbox.recordId;
    }
    if (failed) {
        emit sig_readFailed();
    }
    onRecordSearchResult(std::move(page), found, recordId);
}

void CDBTableModel::onAsyncRecordLoaderFinished() {
    if (QThread::currentThread() != thread()) {
        syncobject::GuiThreadQueue::instance().post(this, [this] { onAsyncRecordLoaderFinished(); });
        return;
    }
    qDebug() << "CDBTableModel::onAsyncRecordLoaderFinished()";
}

void CDBTableModel::stopSearch() {
    ++m_searchNumber;
    m_loader.reset();
    // A result the stopped search left behind is stale.
    std::lock_guard<std::mutex> lock(m_mailbox.mutex);
    m_mailbox.ready = false;
    m_mailbox.page = Page();
}

void CDBTableModel::abandonSearch() {
    if (!m_loader) {
        return;
    }
    stopSearch();
    SearchCallback callback = std::move(m_searchCallback);
    m_searchCallback = nullptr;
    if (callback) {
        callback(false, QModelIndex());
    }
}

void CDBTableModel::slt_cleared() {
    // A reset the source started on its own still ends a search first.
    abandonSearch();
    beginResetModel();
    m_rows.clear();
    m_count.reset();
    m_atEnd = false;
    endResetModel();
}

void CDBTableModel::slt_onItemsRemoved(uint firstIndex, uint lastIndex) {
    if (firstIndex >= m_rows.size() || lastIndex >= m_rows.size() || lastIndex < firstIndex) {
        return;
    }
    beginRemoveRows(QModelIndex(), static_cast<int>(firstIndex), static_cast<int>(lastIndex));
    m_rows.erase(m_rows.begin() + firstIndex, m_rows.begin() + lastIndex + 1);
    if (m_count) {
        *m_count -= std::min<uint64_t>(*m_count, lastIndex - firstIndex + 1);
    }
    endRemoveRows();
}
