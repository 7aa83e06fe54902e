// The record search on its worker thread over generated log files: found on a later page, missing,
// an empty table, a search replacing a running one, a reset during a search, and the model
// destroyed while its search runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <thread>

#include "logviewer/db_table_model.h"
#include "viewer_test_support.h"

namespace {

using viewertest::LogFile;
using viewertest::processUntil;

// A source whose search pages wait at a gate, so a test can act while a search is running.
class Gated : public viewertest::Counting<CAvEventsPagination> {
public:
    using Counting::Counting;
    bool readNextPage(unsigned int limit, Page& page) override {
        if (limit != IPagination::kViewPageSize) {
            ++searchPagesStarted;
            std::unique_lock<std::mutex> lock(m_gateMutex);
            m_gate.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
        }
        return Counting::readNextPage(limit, page);
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_open = true;
        m_gate.notify_all();
    }
    std::atomic<int> searchPagesStarted{0};

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_open = false;
};

// Opens the gate from another thread a little later, while this one blocks in the call under test.
std::thread openSoon(Gated& source) {
    return std::thread([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.open();
    });
}

struct Outcome {
    int calls = 0;
    bool found = false;
    QModelIndex index;
    Qt::HANDLE thread = nullptr;
};

CDBTableModel::SearchCallback record(Outcome& outcome) {
    return [&outcome](bool found, QModelIndex index) {
        ++outcome.calls;
        outcome.found = found;
        outcome.index = index;
        outcome.thread = QThread::currentThreadId();
    };
}

template <typename Source = viewertest::Counting<CAvEventsPagination>>
struct Tab {
    explicit Tab(uint64_t rows) : file(rows) {
        source = std::make_shared<Source>(QStringLiteral("vexlogs.sdb"), file.logs);
        source->setSortingOptions(QStringLiteral("Date"), Qt::AscendingOrder);
        model = std::make_unique<CDBTableModel>(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
        order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    }
    LogFile file;
    std::shared_ptr<Source> source;
    std::unique_ptr<CDBTableModel> model;
    std::vector<uint64_t> order;
};

TEST(RecordSearch, FindsAnIdOnALaterPageAndKeepsTheRowsBeforeIt) {
    Tab<> tab(3000);
    tab.model->fetchMore(QModelIndex());
    ASSERT_EQ(tab.model->rowCount(), 250);
    Outcome outcome;
    tab.model->fetchMoreAndFindRecordIdAsync(tab.order[300], record(outcome));
    ASSERT_TRUE(processUntil([&] { return outcome.calls > 0; }));
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.index.row(), 300);
    EXPECT_EQ(outcome.thread, QThread::currentThreadId());  // called back on the GUI thread
    EXPECT_EQ(tab.model->rowCount(), 2250);                 // one search page of 2000
    EXPECT_EQ(tab.source->offsets, (std::vector<size_t>{0, 250}));
    for (int r = 0; r < tab.model->rowCount(); ++r) {
        ASSERT_EQ(tab.model->recordId(r), tab.order[static_cast<size_t>(r)]) << r;
    }
    QApplication::processEvents();
    EXPECT_EQ(outcome.calls, 1);
}

TEST(RecordSearch, MissingIdIsAnsweredAtOnceWithoutReadingAPage) {
    Tab<> tab(4500);
    tab.model->fetchMore(QModelIndex());
    Outcome outcome;
    tab.model->fetchMoreAndFindRecordIdAsync(999999999, record(outcome));
    ASSERT_TRUE(processUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.index.isValid());
    EXPECT_EQ(tab.model->rowCount(), 250);
    EXPECT_EQ(tab.source->offsets, (std::vector<size_t>{0}));
    EXPECT_TRUE(tab.model->canFetchMore(QModelIndex()));
}

TEST(RecordSearch, EmptyTableReportsNotFoundAtOnce) {
    Tab<> tab(0);
    Outcome outcome;
    tab.model->fetchMoreAndFindRecordIdAsync(1, record(outcome));
    ASSERT_TRUE(processUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.index.isValid());
    EXPECT_EQ(tab.source->pages, 0);
}

TEST(RecordSearch, SecondSearchDropsTheFirstsResultAndCallbackWithoutLeavingAGap) {
    Tab<Gated> tab(5000);
    Outcome first;
    Outcome second;
    tab.model->fetchMoreAndFindRecordIdAsync(tab.order[4900], record(first));
    ASSERT_TRUE(eventually([&] { return tab.source->searchPagesStarted > 0; }));
    // The second search joins the first, whose page in progress completes once the gate opens.
    std::thread opener = openSoon(*tab.source);
    tab.model->fetchMoreAndFindRecordIdAsync(tab.order[100], record(second));
    opener.join();
    ASSERT_TRUE(processUntil([&] { return second.calls > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(first.calls, 0);
    EXPECT_TRUE(second.found);
    EXPECT_EQ(second.index.row(), 100);
    // The first search's page was read but dropped; the second one read those rows again, so the
    // model holds the table's first rows without a gap, and nothing of the first search.
    EXPECT_EQ(tab.model->rowCount(), 2000);
    EXPECT_FALSE(tab.model->findIndexById(tab.order[4900]).isValid());
    for (int r = 0; r < tab.model->rowCount(); ++r) {
        ASSERT_EQ(tab.model->recordId(r), tab.order[static_cast<size_t>(r)]) << r;
    }
}

TEST(RecordSearch, FilterChangeDuringASearchDropsItsResultAndEndsIt) {
    Tab<Gated> tab(5000);
    Outcome outcome;
    tab.model->fetchMoreAndFindRecordIdAsync(tab.order[4900], record(outcome));
    ASSERT_TRUE(eventually([&] { return tab.source->searchPagesStarted > 0; }));
    std::thread opener = openSoon(*tab.source);
    tab.model->setFilter(QStringLiteral("Status = 2"));
    opener.join();
    // The abandoned search reports not found, once, so a waiting caller is released.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.found);
    EXPECT_FALSE(outcome.index.isValid());
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(tab.model->rowCount(), 0);  // the stale rows never arrived
    tab.model->fetchMore(QModelIndex());
    const auto filtered = tab.file.ids("SELECT Id FROM AvEvents WHERE Status = 2 ORDER BY LogDate, Id LIMIT 250");
    ASSERT_EQ(static_cast<size_t>(tab.model->rowCount()), filtered.size());
    for (int r = 0; r < tab.model->rowCount(); ++r) {
        EXPECT_EQ(tab.model->recordId(r), filtered[static_cast<size_t>(r)]);
    }
}

TEST(RecordSearch, ModelDestroyedMidSearchJoinsTheThreadAndCallsNothing) {
    Tab<Gated> tab(5000);
    Outcome outcome;
    std::weak_ptr<Gated> source = tab.source;
    tab.model->fetchMoreAndFindRecordIdAsync(tab.order[4900], record(outcome));
    ASSERT_TRUE(eventually([&] { return tab.source->searchPagesStarted > 0; }));
    std::thread opener = openSoon(*tab.source);
    tab.model.reset();
    opener.join();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(outcome.calls, 0);
    tab.source.reset();
    EXPECT_TRUE(source.expired());  // the joined search let go of the source
}

TEST(RecordSearch, LoaderAloneStartsAtTheSharedOffsetAndEndsOnAnEmptyPage) {
    Tab<> tab(600);
    for (int i = 0; i < 3; ++i) {
        tab.source->getNextPage(false);  // the model's 600 rows
    }
    struct Result {
        std::mutex mutex;
        int calls = 0;
        size_t rows = 0;
        bool found = true;
    } result;
    AsyncRecordsLoader loader(tab.source, 600);
    QObject::connect(
        &loader, &AsyncRecordsLoader::recordSearchResult, &loader,
        [&result](const Page& page, bool found, qulonglong) {
            std::lock_guard<std::mutex> lock(result.mutex);
            ++result.calls;
            result.rows = page.size();
            result.found = found;
        },
        Qt::DirectConnection);
    loader.fetchMoreAndFindRecordId(tab.order[10]);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(result.mutex);
        return result.calls > 0;
    }));
    loader.stop();
    loader.stop();  // a second stop finds nothing to end
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.rows, 0u);
    EXPECT_FALSE(result.found);  // row 10 was loaded before: the search reads only later rows
    EXPECT_EQ(tab.source->offsets, (std::vector<size_t>{0, 250, 500, 600}));
}

TEST(RecordSearch, ViewFetchesAndSearchPagesInterleaveWithoutRepeats) {
    Tab<> tab(20000);
    // Another thread draws search pages while this one draws view pages from the same source.
    std::vector<uint64_t> worker;
    std::thread searcher([&] {
        for (int i = 0; i < 5; ++i) {
            const auto ids = viewertest::idsOf(tab.source->getNextPage(true));
            worker.insert(worker.end(), ids.begin(), ids.end());
        }
    });
    std::vector<uint64_t> gui;
    for (int i = 0; i < 20; ++i) {
        const auto ids = viewertest::idsOf(tab.source->getNextPage(false));
        gui.insert(gui.end(), ids.begin(), ids.end());
    }
    searcher.join();
    std::vector<uint64_t> all = gui;
    all.insert(all.end(), worker.begin(), worker.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 15000u);
    std::vector<uint64_t> expected(tab.order.begin(), tab.order.begin() + 15000);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
