// AsyncRecordsLoader: the search loop and the thread's lifetime.
#include "logviewer/async_records_loader.h"

#include <QDebug>
#include <QThread>
#include <algorithm>

AsyncRecordsLoader::AsyncRecordsLoader(std::shared_ptr<IPagination> pagination, unsigned long startCount)
    : QObject(nullptr), m_thread(new QThread()), m_pagination(std::move(pagination)), m_startCount(startCount) {
    moveToThread(m_thread);
    connect(
        m_thread, &QThread::finished, this,
        [this] {
            emit finished();
            // The last this object does on the ending thread: stop() takes the lock after
            // QThread::wait, which a thread checker cannot see, so it sees the end ordered here.
            std::lock_guard<std::mutex> ended(m_searchMutex);
        },
        Qt::DirectConnection);
    m_thread->start(QThread::InheritPriority);
}

AsyncRecordsLoader::~AsyncRecordsLoader() {
    stop();
}

void AsyncRecordsLoader::stop() {
    m_stop.store(true);
    if (m_thread == nullptr) {
        return;
    }
    m_thread->quit();
    m_thread->wait();
    // Orders everything the ended thread did (the search, the relay of finished()) before the
    // thread object and this loader go.
    { std::lock_guard<std::mutex> ended(m_searchMutex); }
    delete m_thread;
    m_thread = nullptr;
}

void AsyncRecordsLoader::fetchMoreAndFindRecordId(qulonglong recordId) {
    if (QThread::currentThread() != thread()) {
        m_requestedId.store(recordId);
        QMetaObject::invokeMethod(this, "runRequestedSearch", Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> searching(m_searchMutex);
    qDebug() << "From AsyncRecordsLoader thread: " << QThread::currentThreadId();
    bool found = false;
    m_failed.store(false);
    const IPagination::RecordPlace place = m_pagination->locateRecord(recordId);
    if (place.outcome == IPagination::RecordPlace::Failed) {
        m_failed.store(true);
    } else if (place.outcome == IPagination::RecordPlace::Present) {
        bool emptyPage = false;
        while (!found && !m_stop.load() && !emptyPage) {
            // Up to the record in one chunk where it fits; rows the agent adds before it meanwhile
            // take further chunks.
            const uint64_t handedOut = m_pagination->handedOutCount();
            const uint64_t upToRecord = place.rowsBefore + 1 > handedOut ? place.rowsBefore + 1 - handedOut : 0;
            const auto limit = static_cast<unsigned int>(
                std::clamp<uint64_t>(upToRecord, IPagination::kSearchPageSize, IPagination::kSearchChunkSize));
            Page page;
            const bool read = m_pagination->readNextPage(limit, page);
            handleNewPage(std::move(page), recordId, found, emptyPage);
            if (!read) {
                m_failed.store(!found);
                break;
            }
        }
    }
    // The rows move into the signal: the loader has no use for them afterwards.
    Page page = std::move(m_rows);
    m_rows.clear();
    emit recordSearchResult(page, found, recordId);
}

void AsyncRecordsLoader::runRequestedSearch() {
    fetchMoreAndFindRecordId(m_requestedId.load());
}

bool AsyncRecordsLoader::canFetchMore() {
    return m_loadedCount < m_pagination->getTotalRecordCount();
}

void AsyncRecordsLoader::handleNewPage(Page&& page, quint64 recordId, bool& found, bool& emptyPage) {
    emptyPage = page.empty();
    for (const TableRow& row : page) {
        if (row.id == recordId) {
            found = true;
            break;
        }
    }
    m_rows.insert(m_rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    m_loadedCount = m_rows.size() + m_startCount;
}
