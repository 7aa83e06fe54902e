// The paging source, the table model and the record search on a log that changes or is locked under
// them: rows deleted by the size limit or written by the agent on a second connection, a write lock
// held by another connection, and a view that fetches while a search loads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <algorithm>
#include <condition_variable>
#include <set>
#include <thread>

#include "logviewer/db_table_model.h"
#include "viewer_test_support.h"

namespace {

using viewertest::idsOf;
using viewertest::LogFile;
using viewertest::processUntil;

std::vector<uint64_t> drainAll(IPagination& source, std::vector<uint64_t> all = {}) {
    for (int guard = 0; guard < 10000; ++guard) {
        const auto ids = idsOf(source.getNextPage(false));
        if (ids.empty()) {
            break;
        }
        all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
}

// The agent's size limit deletes the oldest rows on its own connection after the first page.
TEST(ChangingLog, OldestRowsDeletedAfterTheFirstPageHideNoLiveRowAndShowNoDeletedOne) {
    LogFile file(1000);
    auto source = viewertest::avSource(file);
    const auto first = idsOf(source->getNextPage(false));
    ASSERT_EQ(first.size(), 250u);
    file.exec("DELETE FROM AvEvents WHERE Id IN (SELECT Id FROM AvEvents ORDER BY Id LIMIT 40)");
    const auto shown = drainAll(*source, first);
    std::vector<uint64_t> expected = first;
    const auto live = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    const std::set<uint64_t> firstSet(first.begin(), first.end());
    for (uint64_t id : live) {
        if (!firstSet.count(id)) {
            expected.push_back(id);
        }
    }
    EXPECT_EQ(shown, expected);
}

// Newer rows written while a descending view is open come after nothing it showed.
TEST(ChangingLog, NewerRowsWrittenIntoADescendingViewAreNeverShownTwice) {
    LogFile file(1000);
    auto source = viewertest::avSource(file);
    source->setSortingOptions(QStringLiteral("Date"), Qt::DescendingOrder);
    const auto before = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate DESC, Id DESC");
    const auto first = idsOf(source->getNextPage(false));
    file.exec(
        "INSERT INTO AvEvents (LogDate, Path, Malware, Action, Status) "
        "SELECT LogDate + 100000000, Path, Malware, Action, Status FROM AvEvents LIMIT 40");
    const auto shown = drainAll(*source, first);
    EXPECT_EQ(shown, before);  // the new rows sort before page 1: seen after the next reset
    std::vector<uint64_t> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// NULLs sort first ascending and last descending, and texts with quotes or a NUL continue exactly.
TEST(ChangingLog, KeysetPagesFollowNullsAndAwkwardTextsInBothDirections) {
    LogFile file(1200);
    file.exec("UPDATE AvEvents SET Malware = NULL WHERE Id % 7 = 0");
    file.exec("UPDATE AvEvents SET Malware = 'it''s' || char(0) || 'x' WHERE Id % 11 = 0");
    file.exec("UPDATE AvEvents SET LogDate = NULL WHERE Id % 5 = 0");
    struct Case {
        const char* header;
        const char* column;
        Qt::SortOrder order;
    };
    const Case cases[] = {
        {"Malware Name", "Malware", Qt::AscendingOrder},
        {"Malware Name", "Malware", Qt::DescendingOrder},
        {"Date", "LogDate", Qt::AscendingOrder},
        {"Date", "LogDate", Qt::DescendingOrder},
    };
    for (const Case& c : cases) {
        CAvEventsPagination source(QStringLiteral("vexlogs.sdb"), file.logs);
        source.setSortingOptions(QString::fromLatin1(c.header), c.order);
        const char* direction = c.order == Qt::AscendingOrder ? "ASC" : "DESC";
        const auto reference = file.ids(std::string("SELECT Id FROM AvEvents ORDER BY ") + c.column + " " + direction +
                                        ", Id " + direction);
        EXPECT_EQ(drainAll(source), reference) << c.header << " " << direction;
    }
}

// Holds the file's write lock on a connection of its own until released.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) : m_db(path, SQLite::OPEN_READWRITE) { m_db.exec("BEGIN EXCLUSIVE"); }
    ~WriteLock() { release(); }
    void release() {
        if (m_held) {
            m_db.exec("COMMIT");
            m_held = false;
        }
    }

private:
    SQLite::Database m_db;
    bool m_held = true;
};

TEST(ChangingLog, ReadsWaitForAWriteLockHeldBriefly) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    auto lock = std::make_unique<WriteLock>(file.path());
    std::thread releaser([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock->release();
    });
    uint64_t count = 0;
    EXPECT_TRUE(source->countRecords(count));
    releaser.join();
    EXPECT_EQ(count, 600u);
    lock = std::make_unique<WriteLock>(file.path());
    std::thread releaser2([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock->release();
    });
    Page page;
    EXPECT_TRUE(source->readNextPage(IPagination::kViewPageSize, page));
    releaser2.join();
    EXPECT_EQ(page.size(), 250u);
}

// A lock held past the read time-out is a failed read, not an empty log: the rows shown stay, the
// model says so, and a later fetch reads on.
TEST(ChangingLog, AFileLockedLongerThanTheReadTimeOutIsAFailureNotAnEmptyLog) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    ASSERT_TRUE(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    ASSERT_EQ(model.rowCount(), 250);
    QSignalSpy failed(&model, &CDBTableModel::sig_readFailed);
    {
        WriteLock lock(file.path());
        model.fetchMore(QModelIndex());
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(model.rowCount(), 250);
        EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    }
    model.fetchMore(QModelIndex());
    EXPECT_EQ(model.rowCount(), 500);
    const auto order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    for (int r = 0; r < model.rowCount(); ++r) {
        ASSERT_EQ(model.recordId(r), order[static_cast<size_t>(r)]) << r;
    }
}

TEST(ChangingLog, ACountThatFailsIsNotTakenAsZeroAndIsAskedAgain) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    QSignalSpy failed(&model, &CDBTableModel::sig_readFailed);
    {
        WriteLock lock(file.path());
        EXPECT_FALSE(model.canFetchMore(QModelIndex()));
        EXPECT_EQ(failed.count(), 1);
    }
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
}

TEST(ChangingLog, ASearchOnALockedFileSaysItFailedRatherThanNotFound) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    QSignalSpy failed(&model, &CDBTableModel::sig_readFailed);
    const auto order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    int calls = 0;
    bool found = true;
    WriteLock lock(file.path());
    model.fetchMoreAndFindRecordIdAsync(order[500], [&](bool f, QModelIndex) {
        ++calls;
        found = f;
    });
    ASSERT_TRUE(processUntil([&] { return calls > 0; }));
    EXPECT_FALSE(found);
    EXPECT_EQ(failed.count(), 1);
    lock.release();
    model.fetchMoreAndFindRecordIdAsync(order[500], [&](bool f, QModelIndex) {
        ++calls;
        found = f;
    });
    ASSERT_TRUE(processUntil([&] { return calls > 1; }));
    EXPECT_TRUE(found);
    EXPECT_EQ(failed.count(), 1);
}

// A search asks where the record is and reads up to it in few large reads.
TEST(ChangingLog, ASearchReadsUpToTheRecordInLargeChunksAndAMissingIdReadsNothing) {
    LogFile file(30000);
    auto source = viewertest::avSource(file);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    const auto order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    int calls = 0;
    bool found = false;
    QModelIndex index;
    auto callback = [&](bool f, QModelIndex i) {
        ++calls;
        found = f;
        index = i;
    };
    model.fetchMoreAndFindRecordIdAsync(order[29990], callback);
    ASSERT_TRUE(processUntil([&] { return calls > 0; }));
    EXPECT_TRUE(found);
    EXPECT_EQ(index.row(), 29990);
    EXPECT_EQ(source->pages.load(), 1);
    EXPECT_EQ(model.rowCount(), 29991);
    for (int r = 0; r < model.rowCount(); ++r) {
        ASSERT_EQ(model.recordId(r), order[static_cast<size_t>(r)]) << r;
    }
    model.fetchMoreAndFindRecordIdAsync(999999999, callback);
    ASSERT_TRUE(processUntil([&] { return calls > 1; }));
    EXPECT_FALSE(found);
    EXPECT_EQ(source->pages.load(), 1);
}

// A source whose search reads wait at a gate while the test fetches on the GUI thread.
class Gated : public viewertest::Counting<CAvEventsPagination> {
public:
    using Counting::Counting;
    bool readNextPage(unsigned int limit, Page& page) override {
        if (limit != IPagination::kViewPageSize) {
            {
                std::lock_guard<std::mutex> lock(m_gateMutex);
                m_waiting = true;
            }
            m_gate.notify_all();
            std::unique_lock<std::mutex> lock(m_gateMutex);
            m_gate.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
        }
        return Counting::readNextPage(limit, page);
    }
    bool waitUntilWaiting() {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_gate.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_open = true;
        m_gate.notify_all();
    }

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_waiting = false;
    bool m_open = false;
};

// The jump to a record of a tab just opened: the view's fetches wait for the search, whose rows
// are the tab's first rows, in order, with the record among them.
TEST(ChangingLog, ViewFetchesDuringASearchWaitAndTheSearchLoadsTheFirstRows) {
    LogFile file(5000);
    auto source = std::make_shared<Gated>(QStringLiteral("vexlogs.sdb"), file.logs);
    source->setSortingOptions(QStringLiteral("Date"), Qt::AscendingOrder);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    const auto order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    int calls = 0;
    QModelIndex index;
    model.fetchMoreAndFindRecordIdAsync(order[4000], [&](bool, QModelIndex i) {
        ++calls;
        index = i;
    });
    ASSERT_TRUE(source->waitUntilWaiting());
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    EXPECT_EQ(model.rowCount(), 0);
    source->open();
    ASSERT_TRUE(processUntil([&] { return calls > 0; }));
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.row(), 4000);
    for (int r = 0; r < model.rowCount(); ++r) {
        ASSERT_EQ(model.recordId(r), order[static_cast<size_t>(r)]) << r;
    }
}

// The agent's removal report takes the deleted rows out of the model and out of its count.
TEST(ChangingLog, RemovalReportTakesTheDeletedRowsOutOfTheModel) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    CDBTableModel model(nullptr, source, EventLogRecordConverer::getColumnMap()->modelColumns);
    ASSERT_TRUE(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    model.fetchMore(QModelIndex());
    const auto oldest = file.ids("SELECT Id FROM AvEvents ORDER BY Id LIMIT 40");
    file.exec("DELETE FROM AvEvents WHERE Id <= " + std::to_string(oldest.back()));
    QMetaObject::invokeMethod(source.get(), "onRowsRemoved", Qt::DirectConnection, Q_ARG(QString, "vexlogs.sdb"),
                              Q_ARG(QString, "AvEvents"), Q_ARG(uint64_t, oldest.front()),
                              Q_ARG(uint64_t, oldest.back()), Q_ARG(uint64_t, 40));
    for (int i = 0; i < 5 && model.canFetchMore(QModelIndex()); ++i) {
        model.fetchMore(QModelIndex());
    }
    std::vector<uint64_t> shown;
    for (int r = 0; r < model.rowCount(); ++r) {
        shown.push_back(model.recordId(r));
    }
    EXPECT_EQ(shown, file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id"));
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qRegisterMetaType<uint64_t>("uint64_t");
    return RUN_ALL_TESTS();
}
