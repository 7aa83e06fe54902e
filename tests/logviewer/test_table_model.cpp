// The table model over generated log files, driven by a real QTableView on the offscreen platform:
// lazy fetching, roles and headers, sort and filter resets, the FormatLogDate expansion and removals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

#include "logviewer/date_token.h"
#include "logviewer/db_table_model.h"
#include "viewer_test_support.h"

namespace {

using viewertest::LogFile;

// Opens a generated log file of a chosen size, puts a counting page source over it and a table
// model over the source, then compares the model with ids read by plain SQL. A test calls open()
// first, as the three members are null until then. Rows enter the model in pages of up to 250,
// through fetchMore or through a view that calls it. The source records the pages, offsets and
// counts asked for, so a needless read shows up as well as a wrong row.
class TableModel : public ::testing::Test {
protected:
    void open(uint64_t rows) {
        m_file = std::make_unique<LogFile>(rows);
        m_source = viewertest::avSource(*m_file);
        m_model =
            std::make_unique<CDBTableModel>(nullptr, m_source, EventLogRecordConverer::getColumnMap()->modelColumns);
    }
    // Calls the slot by name with an inclusive range. Both arguments must stay uint, because the
    // meta-object lookup matches the slot's signature. Model and test share a thread, so the rows
    // are gone on return.
    void removeRows(uint first, uint last) {
        QMetaObject::invokeMethod(m_model.get(), "slt_onItemsRemoved", Q_ARG(uint, first), Q_ARG(uint, last));
    }
    // Collects the rows loaded so far, not the whole table, so after one page of a larger table
    // the SQL to compare with needs LIMIT 250.
    std::vector<uint64_t> modelIds() const {
        std::vector<uint64_t> ids;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            ids.push_back(m_model->recordId(r));
        }
        return ids;
    }

    // Declared first and so destroyed last: the model goes before the source, and the source
    // before the file.
    std::unique_ptr<LogFile> m_file;
    std::shared_ptr<viewertest::Counting<CAvEventsPagination>> m_source;
    std::unique_ptr<CDBTableModel> m_model;
};

TEST_F(TableModel, ScrollingAViewToTheEndFetchesExactlyThePagesNeededAndCountsOnce) {
    open(600);
    QTableView view;
    view.resize(600, 300);
    view.setModel(m_model.get());
    view.show();
    viewertest::processUntil([&] { return m_model->rowCount() > 0; });
    EXPECT_EQ(m_model->rowCount(), 250);
    // The limit of 10 ends the loop if the model never runs dry; the 350 rows left after the first
    // page need two passes.
    for (int i = 0; i < 10 && m_model->canFetchMore(QModelIndex()); ++i) {
        view.scrollToBottom();
        // A view asks its model for more when the scroll bar reaches its maximum, so this step
        // triggers the next page.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(m_model->rowCount(), 600);
    EXPECT_EQ(m_source->pages, 3);
    // Each offset is the number of rows already loaded, and the last page brings the remaining
    // 100.
    EXPECT_EQ(m_source->offsets, (std::vector<size_t>{0, 250, 500}));
    EXPECT_FALSE(m_model->canFetchMore(QModelIndex()));
    EXPECT_EQ(modelIds(), m_file->ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id"));
    EXPECT_EQ(m_source->counts.load(), 1);  // kept until the next reset
}

TEST_F(TableModel, EmptyTableIsNeverFetched) {
    open(0);
    QTableView view;
    view.setModel(m_model.get());
    view.show();
    QApplication::processEvents();
    EXPECT_FALSE(m_model->canFetchMore(QModelIndex()));
    EXPECT_EQ(m_model->rowCount(), 0);
    // The row count alone rules out fetching, so showing the view reads no page at all.
    EXPECT_EQ(m_source->pages, 0);
}

TEST_F(TableModel, DataServesOnlyTheStoredRolesAndHeadersAreBounded) {
    open(300);
    m_model->fetchMore(QModelIndex());
    ASSERT_EQ(m_model->rowCount(), 250);
    EXPECT_EQ(m_model->columnCount(), 8);
    const QModelIndex id = m_model->index(0, 0);
    EXPECT_EQ(m_model->data(id).toULongLong(), m_model->recordId(0));
    // A role that is not stored gives an invalid variant; the display value does not stand in for
    // it.
    EXPECT_FALSE(m_model->data(id, Qt::EditRole).isValid());
    EXPECT_FALSE(m_model->data(id, Qt::ForegroundRole).isValid());
    EXPECT_TRUE(m_model->data(m_model->index(0, 7), Qt::UserRole).isValid());
    EXPECT_FALSE(m_model->data(m_model->index(0, 8)).isValid());
    // Row 250 exists in the file but is not loaded, since one page holds rows 0 to 249.
    EXPECT_FALSE(m_model->data(m_model->index(250, 0)).isValid());
    EXPECT_FALSE(m_model->data(QModelIndex()).isValid());

    EXPECT_EQ(m_model->headerData(1, Qt::Horizontal).toString().toStdString(), "Date");
    EXPECT_FALSE(m_model->headerData(8, Qt::Horizontal).isValid());
    EXPECT_FALSE(m_model->headerData(-1, Qt::Horizontal).isValid());
    EXPECT_EQ(m_model->headerData(0, Qt::Vertical).toInt(), 1);
    // Id 0 stands for no record: it is the answer for a row outside the loaded ones, and looking
    // it up below finds nothing.
    EXPECT_EQ(m_model->recordId(-1), 0u);
    EXPECT_EQ(m_model->recordId(250), 0u);
    EXPECT_EQ(m_model->tableName().toStdString(), "AvEvents");
    const QModelIndex found = m_model->findIndexById(m_model->recordId(100));
    EXPECT_EQ(found.row(), 100);
    EXPECT_EQ(found.column(), 0);
    EXPECT_FALSE(m_model->findIndexById(0).isValid());
}

TEST_F(TableModel, SortResetsAndFetchesFromTheFirstRowInTheNewOrder) {
    open(600);
    m_model->fetchMore(QModelIndex());
    m_model->fetchMore(QModelIndex());
    // Created after the two fetches, so it counts what sort() does and nothing earlier.
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    // The columns run from 0 to 7, so these are the nearest values outside; neither may drop the
    // 500 loaded rows.
    for (int ignored : {-1, 8}) {
        m_model->sort(ignored, Qt::DescendingOrder);
    }
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(m_model->rowCount(), 500);

    m_model->sort(2, Qt::DescendingOrder);  // "Location", the Path column
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m_model->rowCount(), 0);
    m_model->fetchMore(QModelIndex());
    // Reading starts again at 0 instead of going on at 500, or the new order would miss its first
    // rows.
    EXPECT_EQ(m_source->offsets.back(), 0u);
    // Descending order turns the Id tie-break round as well, so rows with equal paths also come in
    // reverse.
    const auto reference = m_file->ids("SELECT Id FROM AvEvents ORDER BY Path DESC, Id DESC LIMIT 250");
    EXPECT_EQ(modelIds(), reference);
}

TEST_F(TableModel, FilterExpandsTheDateTokenOnlyOutsideLiterals) {
    open(600);
    const std::string expr = logviewer::kFormatLogDateSql;
    struct Case {
        const char* fragment;
        std::string expanded;
    };
    // The token is matched case-sensitively and replaced at each place outside single quotes,
    // while blanks around it are kept.
    const Case cases[] = {
        {"", ""},
        {" LogDate BETWEEN 1 AND 2 ", " LogDate BETWEEN 1 AND 2 "},
        {" FormatLogDate LIKE '01/02/2024%' ", " " + expr + " LIKE '01/02/2024%' "},
        {"FormatLogDate >= '01' AND FormatLogDate < '02'", expr + " >= '01' AND " + expr + " < '02'"},
        {"formatlogdate LIKE 'x'", "formatlogdate LIKE 'x'"},
        // A user's search text holding the token stays text, also after an escaped quote.
        {"(Path LIKE '%FormatLogDate%') AND FormatLogDate LIKE '01%'",
         "(Path LIKE '%FormatLogDate%') AND " + expr + " LIKE '01%'"},
        {"(Malware LIKE '%it''s FormatLogDate%')", "(Malware LIKE '%it''s FormatLogDate%')"},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(m_model.get(), "slt_setFilter", Q_ARG(QString, QString::fromUtf8(c.fragment)));
        EXPECT_EQ(m_model->filter().toStdString(), c.expanded) << c.fragment;
    }
}

TEST_F(TableModel, DayFilterAndATextSearchHoldingTheTokenSideBySide) {
    open(600);
    m_file->exec("UPDATE AvEvents SET Path = '/tmp/FormatLogDate report.pdf' WHERE Id % 7 = 0");
    // SQLite's 'localtime' follows the C library's zone, so TZ is set and reread before a day is
    // computed; near midnight the local day differs from the UTC day.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The day of the 300th row, as the lower calendar writes it.
    const auto ids = m_file->ids("SELECT Id FROM AvEvents ORDER BY LogDate, Id");
    SQLite::Database db(m_file->path(), SQLite::OPEN_READONLY);
    const std::string day =
        db.execAndGet(
              "SELECT strftime('%m/%d/%Y', datetime(LogDate, 'unixepoch'), 'localtime') FROM AvEvents "
              "WHERE Id = " +
              std::to_string(ids[300]))
            .getString();
    // The token stands once inside a literal and once as a column, so expanding both or neither
    // gives other rows than the reference.
    const std::string fragment = "(Path LIKE '%FormatLogDate%' ESCAPE '\\') AND  FormatLogDate LIKE '" + day + "%' ";
    m_model->setFilter(QString::fromStdString(fragment));
    const auto reference = m_file->ids(
        "SELECT Id FROM AvEvents WHERE Path LIKE '%FormatLogDate%' AND strftime('%m/%d/%Y', "
        "datetime(LogDate, 'unixepoch'), 'localtime') LIKE '" +
        day + "%' ORDER BY LogDate, Id");
    // Two empty results would agree and prove nothing.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(m_source->getTotalRecordCount(), reference.size());
    while (m_model->canFetchMore(QModelIndex())) {
        m_model->fetchMore(QModelIndex());
    }
    EXPECT_EQ(modelIds(), reference);
    unsetenv("TZ");
    tzset();
}

TEST_F(TableModel, RemovalRangesOutsideTheRowsAreIgnoredWhole) {
    open(300);
    m_model->fetchMore(QModelIndex());
    const auto before = modelIds();
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    removeRows(2, 1);
    removeRows(0, 250);
    removeRows(250, 250);
    EXPECT_EQ(removed.count(), 0);
    // A bad range is dropped rather than clipped: 0 to 250 is one row too long, yet rows 0 to 249
    // all stay.
    EXPECT_EQ(modelIds(), before);
    removeRows(0, 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(modelIds(), std::vector<uint64_t>(before.begin() + 1, before.end()));
    removeRows(10, 19);
    EXPECT_EQ(m_model->rowCount(), 239);
    // One row went from the front and ten from 10 to 19, so row 10 now holds the old row 10 + 1 +
    // 10 = 21.
    EXPECT_EQ(m_model->recordId(10), before[21]);
}

TEST_F(TableModel, AddPageInsertsOneRangeAndAnEmptyPageNothing) {
    open(10);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    m_model->addPage(Page());
    EXPECT_EQ(inserted.count(), 0);
    Page page(3);
    page[1].id = 42;
    bool found = false;
    m_model->addPageAndFindRecordId(std::move(page), 42, found);
    EXPECT_TRUE(found);
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; nothing was fetched
    // before, so three rows span 0 to 2.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(m_model->findIndexById(42).row(), 1);
    EXPECT_FALSE(m_model->data(m_model->index(1, 0)).isValid());  // a row without cells
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Views need a full QApplication; it comes after InitGoogleTest, which takes its own flags out
    // of argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
