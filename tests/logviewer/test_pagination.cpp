// The paging source on generated log files: exact offsets, complete and ordered paging even when
// the sort key is all ties, every column in both directions, filters placed verbatim, failures, and
// removal reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <set>

#include "support/log_capture.h"
#include "viewer_test_support.h"

namespace {

using viewertest::idsOf;
using viewertest::LogFile;

// Every page the source hands out until an empty one, concatenated.
std::vector<uint64_t> drain(IPagination& source, bool search = false) {
    std::vector<uint64_t> all;
    // The bound ends the loop even if a source never ran dry; the comparison with the reference
    // would then fail instead of the test hanging. The largest table drained here has 5000 rows,
    // which at 250 a page takes 20 full pages and one empty one.
    for (int guard = 0; guard < 10000; ++guard) {
        const Page page = source.getNextPage(search);
        if (page.empty()) {
            break;
        }
        const auto ids = idsOf(page);
        all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
}

TEST(Pagination, PagesOf250ThenTheRestThenEmptyWithExactOffsets) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    // Id as second key settles the order of rows with the same LogDate, so exactly one sequence is
    // right and the pages can be compared with it id by id.
    const auto reference = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate ASC, Id ASC");
    ASSERT_EQ(reference.size(), 600u);
    std::vector<size_t> sizes;
    std::vector<uint64_t> all;
    // Three draws exhaust the table (250 + 250 + 100). The other two go past the end: both must be
    // empty, and both are asked for at offset 600, since an empty page moves nothing.
    for (int i = 0; i < 5; ++i) {
        const Page page = source->getNextPage(false);
        sizes.push_back(page.size());
        const auto ids = idsOf(page);
        all.insert(all.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{250, 250, 100, 0, 0}));
    EXPECT_EQ(source->offsets, (std::vector<size_t>{0, 250, 500, 600, 600}));
    EXPECT_EQ(all, reference);
    EXPECT_EQ(source->getTotalRecordCount(), 600u);
}

TEST(Pagination, SearchPagesShareTheOffsetWithViewPages) {
    LogFile file(3000);
    auto source = viewertest::avSource(file);
    const auto reference = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate ASC, Id ASC");
    EXPECT_EQ(source->getNextPage(false).size(), 250u);
    EXPECT_EQ(source->getNextPage(false).size(), 250u);
    // A search page holds up to 2000 rows and moves the same offset as a view page, so the next
    // draw starts at 250 + 250 + 2000 = 2500. With an offset per page kind it would start at 500
    // and repeat rows.
    EXPECT_EQ(source->getNextPage(true).size(), 2000u);
    const Page next = source->getNextPage(false);
    ASSERT_EQ(next.size(), 250u);
    EXPECT_EQ(next.front().id, reference[2500]);  // drawn at OFFSET 2500
}

TEST(Pagination, AllTiesStillPageEveryRowOnceInOrder) {
    // With only two statuses, one of them covers at least 2500 rows, ten pages or more. Page
    // boundaries therefore fall inside a run of equal keys, where an ordering without a
    // tie-breaker could repeat or skip rows.
    LogFile file(5000);
    // Five distinct times and two statuses for 5000 rows: almost every row ties with others.
    file.exec("UPDATE AvEvents SET LogDate = 1704067200 + (Id % 5), Status = 1 + (Id % 2)");
    struct Case {
        const char* header;
        const char* column;
        Qt::SortOrder order;
    };
    const Case cases[] = {
        {"Date", "LogDate", Qt::AscendingOrder},
        {"Date", "LogDate", Qt::DescendingOrder},
        {"Status", "Status", Qt::AscendingOrder},
        {"Status", "Status", Qt::DescendingOrder},
    };
    for (const Case& c : cases) {
        CAvEventsPagination source(QStringLiteral("vexlogs.sdb"), file.logs);
        source.setSortingOptions(c.header, c.order);
        const char* dir = c.order == Qt::AscendingOrder ? "ASC" : "DESC";
        // The tie-breaker on Id runs in the same direction as the sort key, so the descending
        // order is the exact reverse of the ascending one. A source that kept Id ascending in both
        // cases would fail on the descending ones.
        const auto reference =
            file.ids(std::string("SELECT Id FROM AvEvents ORDER BY ") + c.column + " " + dir + ", Id " + dir);
        const auto all = drain(source);
        // A set drops duplicates, so equal sizes mean that no id was handed out twice. Checked
        // apart from the order, this lets a failure tell repeated rows from misplaced ones.
        EXPECT_EQ(std::set<uint64_t>(all.begin(), all.end()).size(), all.size()) << c.header << " " << dir;
        EXPECT_EQ(all, reference) << c.header << " " << dir;
    }
}

TEST(Pagination, EveryColumnSortsBothWaysAsTheDatabaseDoes) {
    LogFile file(700);
    const ColumnMap* map = EventLogRecordConverer::getColumnMap();
    // Header and database column both come from the map itself, so a column added there is tested
    // without a change here.
    for (const auto& column : map->columns) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            CAvEventsPagination source(QStringLiteral("vexlogs.sdb"), file.logs);
            source.setSortingOptions(column.modelColumn, order);
            const char* dir = order == Qt::AscendingOrder ? "ASC" : "DESC";
            const std::string db = column.dbColumn.toStdString();
            // Id is its own tie-breaker, so the second key is left out for that column.
            const std::string tie = db == "Id" ? "" : std::string(", Id ") + dir;
            // The database sorts the reference too, so its own rules for comparing texts, numbers
            // and nulls decide; none of them is restated here.
            const auto reference = file.ids("SELECT Id FROM AvEvents ORDER BY " + db + " " + dir + tie);
            EXPECT_EQ(drain(source), reference) << db << " " << dir;
        }
    }
}

TEST(Pagination, FilterIsPlacedVerbatimAndEveryResetStartsAgain) {
    LogFile file(600);
    auto source = viewertest::avSource(file);
    QSignalSpy cleared(source.get(), &IPagination::sig_cleared);
    // Moves the offset to 250 first. If setFilter failed to set it back, the drain below would
    // miss the first 250 matches.
    source->getNextPage(false);

    // The doubled quote is SQL for a single one, and the OR stands outside the parentheses. The
    // spaces at both ends matter as well: the reference query joins the text straight to WHERE and
    // ORDER BY.
    const char* filter = " ( Status = 2 ) OR (Path LIKE '%o''brien%' ) ";
    source->setFilter(filter);
    EXPECT_EQ(cleared.count(), 1);
    const auto reference =
        file.ids(std::string("SELECT Id FROM AvEvents WHERE") + filter + "ORDER BY LogDate ASC, Id ASC");
    // Without matching rows, the comparisons below would also hold for a source that returned
    // nothing at all.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(source->getTotalRecordCount(), reference.size());
    EXPECT_EQ(drain(*source), reference);

    // The source has been drained by now, so only a restart from the first row can yield the whole
    // list again. The filter must survive the change of order, and the signal count is cumulative:
    // one for each setter call.
    source->setSortingOptions(QStringLiteral("Malware Name"), Qt::DescendingOrder);
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_EQ(drain(*source),
              file.ids(std::string("SELECT Id FROM AvEvents WHERE") + filter + "ORDER BY Malware DESC, Id DESC"));

    // A null string removes the filter, and the count goes back to all 600 rows.
    source->setFilter(QString());
    EXPECT_EQ(cleared.count(), 3);
    EXPECT_EQ(source->getTotalRecordCount(), 600u);
    EXPECT_EQ(source->getNextPage(false).size(), 250u);
}

TEST(Pagination, RejectedFilterGivesEmptyPagesAndNoCountButRecovers) {
    LogFile file(300);
    LogCapture log;
    auto source = viewertest::avSource(file);
    source->setFilter(QStringLiteral("NoSuchColumn = 1"));
    EXPECT_TRUE(source->getNextPage(false).empty());
    // One failed page writes exactly one such line. It is counted before getTotalRecordCount runs
    // a query of its own under the same bad filter.
    EXPECT_EQ(log.starting("[CVexSqliteDB::Select]").size(), 1u);
    EXPECT_EQ(source->getTotalRecordCount(), 0u);
    source->setFilter(QStringLiteral("Status = 1 AND"));  // a syntax error
    EXPECT_TRUE(source->getNextPage(false).empty());
    source->setFilter(QString());
    EXPECT_EQ(source->getNextPage(false).size(), 250u);
    // The first good page is read at offset 0, so the rejected reads left no trace in the
    // position.
    EXPECT_EQ(source->offsets.back(), 0u);
}

TEST(Pagination, UnknownHeaderOrNoSortGivesEmptyPages) {
    LogFile file(50);
    // No sort has been set on this source; it answers with an empty page and not with rows in
    // arbitrary order.
    CAvEventsPagination unsorted(QStringLiteral("vexlogs.sdb"), file.logs);
    EXPECT_TRUE(unsorted.getNextPage(false).empty());
    unsorted.setSortingOptions(QStringLiteral("date"), Qt::AscendingOrder);  // other letter case
    EXPECT_TRUE(unsorted.getNextPage(false).empty());
    // A header counts only if the column map knows it, so this text selects no column. The 50 rows
    // read at the end show that the table is still there and that the same source works once it
    // gets a known header.
    unsorted.setSortingOptions(QStringLiteral("Id); DROP TABLE AvEvents; --"), Qt::AscendingOrder);
    EXPECT_TRUE(unsorted.getNextPage(false).empty());
    unsorted.setSortingOptions(QStringLiteral("Id"), Qt::AscendingOrder);
    EXPECT_EQ(unsorted.getNextPage(false).size(), 50u);
}

TEST(Pagination, EmptyTableCountsZeroAndPagesEmpty) {
    LogFile file(0);
    auto source = viewertest::avSource(file);
    EXPECT_EQ(source->getTotalRecordCount(), 0u);
    EXPECT_TRUE(source->getNextPage(false).empty());
    EXPECT_TRUE(source->getNextPage(true).empty());
}

TEST(Pagination, EveryKindNamesItsTableAndPagesIt) {
    LogFile file(0);
    logdbgen::Options options;
    TempDir dir;
    options.path = dir.file("mixed.sdb");
    options.rows = 400;
    const logdbgen::Counts counts = logdbgen::generate(options);
    auto logs = std::make_shared<CVexLogs>();
    ASSERT_TRUE(logs->OpenDB(options.path.c_str()));
    // The rows come through the handle opened above, so this name need not match mixed.sdb.
    const QString db = QStringLiteral("vexlogs.sdb");
    const std::vector<std::pair<std::shared_ptr<IPagination>, uint64_t>> sources = {
        {std::make_shared<CAvEventsPagination>(db, logs), counts.avEvents},
        {std::make_shared<CAlertsPagination>(db, logs), counts.alerts},
        {std::make_shared<CTasksPagination>(db, logs), counts.jobs},
        {std::make_shared<CConfigChangesPagination>(db, logs), counts.configChanges},
        {std::make_shared<CDeviceEventsPagination>(db, logs), counts.deviceEvents},
    };
    // Matched with the sources by index, so both lists must keep the same order.
    const std::vector<std::string> names = {"AvEvents", "Alerts", "Jobs", "ConfigChanges", "DeviceEvents"};
    for (size_t i = 0; i < sources.size(); ++i) {
        IPagination& source = *sources[i].first;
        EXPECT_EQ(source.getTableName().toStdString(), names[i]);
        // The Date header exists in the column map of each of the five kinds, so one sort setting
        // serves them all.
        source.setSortingOptions(QStringLiteral("Date"), Qt::DescendingOrder);
        EXPECT_EQ(source.getTotalRecordCount(), sources[i].second) << names[i];
        EXPECT_EQ(drain(source).size(), sources[i].second) << names[i];
    }
    logs->CloseDB();
}

// Qt debug lines written while it lives.
class DebugCapture {
public:
    // The lines are shared by all instances because Qt takes a plain function as handler, with no
    // object to pass along. Clearing them here gives each capture an empty start.
    DebugCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&DebugCapture::handle); }
    // Puts back the handler found at construction, so nested captures have to end in reverse
    // order.
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    static std::vector<std::string> s_lines;

private:
    // Keeps messages of every type, so an unrelated Qt warning during a capture would also show up
    // in the comparison.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        s_lines.push_back(text.toStdString());
    }
    QtMessageHandler m_previous;
};
std::vector<std::string> DebugCapture::s_lines;

TEST(Pagination, OnlyAnExactRemovalReportIsTracedAndRemovesTheRowsHandedOut) {
    LogFile file(300);
    auto source = viewertest::avSource(file);
    QSignalSpy removed(source.get(), &IPagination::sig_rowsRemoved);
    QSignalSpy cleared(source.get(), &IPagination::sig_cleared);
    source->getNextPage(false);
    struct Case {
        const char* db;
        const char* table;
        bool traced;
    };
    // Database and table must both match, letter case included. Only the first case does, so the
    // signals collected over the whole loop stem from that one report.
    const Case cases[] = {
        {"vexlogs.sdb", "AvEvents", true},  {"vexlogs.sdb", "Alerts", false},   {"other.sdb", "AvEvents", false},
        {"VEXLOGS.SDB", "AvEvents", false}, {"vexlogs.sdb", "avevents", false},
    };
    for (const Case& c : cases) {
        DebugCapture debug;
        // The slot is protected: reach it as the main window does, through a signal.
        QMetaObject::invokeMethod(source.get(), "onRowsRemoved", Qt::DirectConnection, Q_ARG(QString, c.db),
                                  Q_ARG(QString, c.table), Q_ARG(uint64_t, 10), Q_ARG(uint64_t, 20),
                                  Q_ARG(uint64_t, 11));
        EXPECT_EQ(DebugCapture::s_lines,
                  c.traced ? std::vector<std::string>{"onRowsRemoved 10 20 11"} : std::vector<std::string>{})
            << c.db << " " << c.table;
    }
    // The positions of ids 10 to 20 among the rows handed out, one run each, the last run first.
    const auto order = file.ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    // Neighbouring positions merge into one run: positions 4, 5 and 9 would give (4,5) and (9,9),
    // and after the reversal (9,9) comes first. Removing from the end keeps the positions of the
    // earlier runs valid for a receiver that handles them one by one.
    std::vector<std::pair<uint, uint>> runs;
    for (uint position = 0; position < 250; ++position) {
        if (order[position] >= 10 && order[position] <= 20) {
            if (!runs.empty() && runs.back().second + 1 == position) {
                runs.back().second = position;
            } else {
                runs.emplace_back(position, position);
            }
        }
    }
    std::reverse(runs.begin(), runs.end());
    std::vector<std::pair<uint, uint>> reported;
    for (const auto& args : removed) {
        reported.emplace_back(args.at(0).toUInt(), args.at(1).toUInt());
    }
    EXPECT_EQ(reported, runs);
    EXPECT_EQ(cleared.count(), 0);
    // Ids 10 to 20 are eleven rows, and all of them must lie in the one page drawn.
    EXPECT_EQ(source->handedOutCount(), 250u - 11u);
    // No row is deleted from the file here, only the report is sent. Paging must go on with the
    // row after the last one handed out, neither repeating nor skipping any.
    EXPECT_EQ(source->getNextPage(false).front().id, order[250]);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Qt looks argument types up by name when it has to store them, as for a spy or a queued call,
    // so the alias is registered under its own spelling before any test runs.
    qRegisterMetaType<uint64_t>("uint64_t");
    return RUN_ALL_TESTS();
}
