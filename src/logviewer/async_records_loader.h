// AsyncRecordsLoader: a record search on its own QThread. It asks the tab's paging source whether the
// record is in the view and how many rows precede it, draws the rows up to it in large chunks (until
// it turns up, the table ends, a read fails or it is stopped), then hands every row it read back in
// one queued signal.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "logviewer/pagination.h"
#include "logviewer/table_row.h"

class QThread;

class AsyncRecordsLoader : public QObject {
    Q_OBJECT
public:
    AsyncRecordsLoader(std::shared_ptr<IPagination> pagination, unsigned long startCount);
    ~AsyncRecordsLoader() override;

    // From any thread: posts the search to the loader's thread and returns at once.
    Q_INVOKABLE void fetchMoreAndFindRecordId(qulonglong recordId);
    // Asks the search to end after the page in progress, then ends and joins the thread. Called on the
    // thread that created the loader.
    void stop();
    // Whether the table holds rows beyond those the model had and this search read.
    bool canFetchMore();
    // Takes one search page: whether it was empty and whether it holds `recordId`.
    void handleNewPage(Page&& page, quint64 recordId, bool& found, bool& emptyPage);
    // Whether the last search ended on a failed read rather than on an answer; read it on the
    // loader's thread while it emits its result, or after stop().
    bool failed() const { return m_failed.load(); }

signals:
    void recordSearchResult(Page page, bool find, qulonglong recordId);
    void finished();

private slots:
    // The posted half of fetchMoreAndFindRecordId: the id travels in m_requestedId, not in the
    // event, so the hand-over is one a thread checker can follow (Qt's event queue is opaque to it).
    void runRequestedSearch();

private:
    QThread* m_thread = nullptr;
    std::shared_ptr<IPagination> m_pagination;
    std::vector<TableRow> m_rows;
    uint64_t m_startCount = 0;
    uint64_t m_loadedCount = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qulonglong> m_requestedId{0};
    // Held by the search on the loader's thread and last taken there by the relay of finished();
    // taken by stop() once the thread has ended, so that everything that thread did is ordered
    // before the loader's destruction.
    std::mutex m_searchMutex;
};
