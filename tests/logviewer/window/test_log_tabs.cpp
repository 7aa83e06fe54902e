// The log tabs over generated log files: each kind's tab as built, navigation between tabs, the
// record count in the status bar and the links between antivirus events and alerts.
#include <sqlite3.h>
#include <string.h>

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>

#include "logviewer/filters/alert_filter_widget.h"
#include "logviewer/filters/antivirus_filter_widget.h"
#include "logviewer/filters/config_filter_widget.h"
#include "logviewer/filters/device_filter_widget.h"
#include "logviewer/filters/task_filter_widget.h"
#include "logviewer/window/waiting_popup.h"
#include "window_test_support.h"

namespace {

using windowtest::GeneratedLog;
using windowtest::Window;

// These are the texts on the tabs and also the names jumpToTab and getTabIndexByName take, so they
// must match the window's own strings exactly.
const char* const kAvEvents = "Antivirus Events";
const char* const kAlerts = "Alerts Displayed";
const char* const kTasks = "Tasks Launched";
const char* const kConfig = "Configuration Changes";
const char* const kDevices = "Device Control Events";

class LogTabs : public ::testing::Test {
protected:
    // The log is generated once and shared by every test of this suite. The tests must only read
    // it, since a changed record would show up in whichever test runs next.
    static void SetUpTestSuite() { s_log = new GeneratedLog(3000); }
    static void TearDownTestSuite() {
        delete s_log;
        s_log = nullptr;
    }
    // The date filter is a global string. A test that picks a week or month would otherwise leave
    // its filter to the windows of the following tests.
    void SetUp() override { g_dateFiltStr.clear(); }
    static GeneratedLog* s_log;
};
GeneratedLog* LogTabs::s_log = nullptr;

// The dock holds a scroll area, and the scroll area holds the filter panel of the current kind.
// The casts rely on this nesting; the result is null when the area has no panel.
QWidget* shownPanel(const Window& w) {
    return qobject_cast<QScrollArea*>(w.dock(QStringLiteral("Advanced Filter"))->widget())->widget();
}

TEST_F(LogTabs, EachKindOpensWithItsSortHiddenColumnsWidthsPanelAndRows) {
    struct Kind {
        const char* name;
        const char* table;
        // The order the tab must show, written as SQL. Id breaks ties between records with the
        // same LogDate, so the expected list of ids has just one valid order.
        const char* sortSql;
        int sortColumn;
        // Column numbers count from 0. A column not listed here must be visible, because the test
        // compares the hidden state of every column with this list.
        std::vector<int> hidden;
        std::vector<std::pair<int, int>> widths;
        // Comparing meta objects identifies the exact class of the panel, which a qobject_cast
        // would not do since it also accepts derived classes.
        const QMetaObject* panel;
    };
    const Kind kinds[] = {
        {kAvEvents,
         "AvEvents",
         "Id",
         0,
         {0, 6},
         {{1, 180}, {2, 300}, {3, 250}, {4, 150}, {5, 100}, {7, 120}},
         &CAntivirusFilterWidget::staticMetaObject},
        {kAlerts,
         "Alerts",
         "LogDate, Id",
         1,
         {0},
         {{1, 180}, {2, 150}, {3, 230}, {4, 500}},
         &CAlertFilterWidget::staticMetaObject},
        {kTasks,
         "Jobs",
         "LogDate, Id",
         1,
         {0},
         {{1, 180}, {2, 180}, {4, 180}, {6, 180}, {7, 180}},
         &CTaskFilterWidget::staticMetaObject},
        {kConfig,
         "ConfigChanges",
         "LogDate, Id",
         1,
         {0, 8},
         {{1, 180}, {2, 150}, {3, 100}, {4, 250}, {5, 250}, {6, 250}, {7, 250}},
         &CConfigFilterWidget::staticMetaObject},
        {kDevices,
         "DeviceEvents",
         "LogDate, Id",
         1,
         {0},
         {{1, 180}, {2, 300}, {3, 350}, {4, 200}},
         &CDeviceFilterWidget::staticMetaObject},
    };
    // One window serves all five kinds, so the tabs add up and the count after the loop must be 5.
    Window w(*s_log);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        w.window->jumpToTab(QLatin1String(kind.name));
        const int index = w.tabs()->currentIndex();
        ASSERT_GE(index, 0);
        EXPECT_EQ(w.tabs()->tabText(index), QLatin1String(kind.name));
        EXPECT_FALSE(w.tabs()->tabIcon(index).isNull());
        QTableView* view = w.currentView();
        CDBTableModel* model = w.currentModel();
        ASSERT_TRUE(view && model);
        EXPECT_EQ(model->tableName(), QLatin1String(kind.table));
        EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), kind.sortColumn);
        EXPECT_EQ(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
        for (int c = 0; c < model->columnCount(); ++c) {
            const bool hidden = std::find(kind.hidden.begin(), kind.hidden.end(), c) != kind.hidden.end();
            EXPECT_EQ(view->isColumnHidden(c), hidden) << "column " << c;
        }
        for (const auto& width : kind.widths) {
            EXPECT_EQ(view->columnWidth(width.first), width.second) << "column " << width.first;
        }
        ASSERT_NE(shownPanel(w), nullptr);
        EXPECT_EQ(shownPanel(w)->metaObject(), kind.panel);
        // This loads every page, so it has to come before the status check: rowCount gives the
        // number of fetched rows, and only after this does it equal the number of records.
        EXPECT_EQ(windowtest::allModelIds(model),
                  windowtest::ids(*s_log, QStringLiteral("SELECT Id FROM %1 ORDER BY %2")
                                              .arg(QLatin1String(kind.table), QLatin1String(kind.sortSql))));
        EXPECT_EQ(w.status(), QStringLiteral("Records: %1").arg(model->rowCount()));
    }
    EXPECT_EQ(w.tabs()->count(), 5);
}

TEST_F(LogTabs, WithoutALogFileATabShowsATableWithoutModelOrPanelAndDateActionsSkipIt) {
    Window w;
    w.window->jumpToTab(QLatin1String(kAvEvents));
    // The tab still has its table view, but the view has no model and no filter panel was created.
    // Code that goes through all tabs must cope with both being null.
    ASSERT_NE(w.currentView(), nullptr);
    EXPECT_EQ(w.currentView()->model(), nullptr);
    EXPECT_EQ(w.window->findChild<CAntivirusFilterWidget*>(), nullptr);
    EXPECT_EQ(w.status(), QStringLiteral("No database loaded"));
    // Regression: a date change called the panel of every tab, and this tab has none.
    w.action(QStringLiteral("&Current Week"))->trigger();
    w.action(QStringLiteral("Refresh"))->trigger();
    w.calendar(1)->setSelectedDate(QDate::currentDate().addMonths(1));
    // The date filter is stored even though no tab could apply it.
    EXPECT_FALSE(g_dateFiltStr.isEmpty());
    // A file opened later: the table without a model counts as no records until it is rebuilt.
    ASSERT_TRUE(w.window->attachLogFile(QString::fromStdString(s_log->path())));
    w.window->updateStatusBar();
    EXPECT_EQ(w.status(), QStringLiteral("Records: 0"));
}

TEST_F(LogTabs, OpeningAnOpenKindJumpsToItAndUnknownNamesOpenNothing) {
    Window w(*s_log);
    w.window->jumpToTab(QLatin1String(kAvEvents));
    w.window->jumpToTab(QLatin1String(kTasks));
    // Remembers the view of the first tab. Finding the same pointer after the second jump shows
    // that the open tab was selected and not built again.
    QTableView* avView = qobject_cast<QTableView*>(w.tabs()->widget(0));
    w.window->jumpToTab(QLatin1String(kAvEvents));
    EXPECT_EQ(w.tabs()->count(), 2);
    EXPECT_EQ(w.currentView(), avView);
    w.window->jumpToTab(QStringLiteral("Antivirus events"));  // letter case differs
    w.window->jumpToTab(QStringLiteral("Logs per Module"));
    EXPECT_EQ(w.tabs()->count(), 2);
    EXPECT_EQ(w.window->getTabIndexByName(QLatin1String(kTasks)), 1);
    EXPECT_EQ(w.window->getTabIndexByName(QLatin1String(kAlerts)), -1);
    EXPECT_TRUE(w.window->isCurrentTable(QLatin1String(kAvEvents)));
    EXPECT_FALSE(w.window->isCurrentTable(QLatin1String(kTasks)));
}

TEST_F(LogTabs, DefaultTableOpensOnlyTheFourCommandLineKinds) {
    // A null name means that the number must open nothing. The cast is needed because the cases go
    // through plain numbers, including ones for which no table may be opened.
    const std::pair<int, const char*> cases[] = {{1, kAvEvents}, {4, kTasks},  {5, kConfig}, {6, kAlerts},
                                                 {0, nullptr},   {2, nullptr}, {3, nullptr}, {7, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A new window for each number, so that the tab count is 1 or 0 for that number alone.
        Window w(*s_log);
        w.window->openDefaultTable(static_cast<ENLogTableType>(c.first));
        if (c.second) {
            ASSERT_EQ(w.tabs()->count(), 1);
            EXPECT_EQ(w.tabs()->tabText(0), QLatin1String(c.second));
        } else {
            EXPECT_EQ(w.tabs()->count(), 0);
        }
    }
}

TEST_F(LogTabs, ClosingAndReopeningAKindGivesAFreshSortedModelWithTheSamePanelAndLeaksNone) {
    Window w(*s_log);
    w.window->jumpToTab(QLatin1String(kAlerts));
    QWidget* panel = shownPanel(w);
    CDBTableModel* first = w.currentModel();
    // Moves the sort away from the default. After reopening, the indicator must be back at column
    // 1 ascending, so the closed tab's sort is not carried over.
    w.currentView()->sortByColumn(3, Qt::DescendingOrder);
    for (int round = 0; round < 3; ++round) {
        // Emits the signal the tab's close button sends. The index is looked up in each round
        // because tabs are known by name and their positions can change.
        w.tabs()->tabCloseRequested(w.window->getTabIndexByName(QLatin1String(kAlerts)));
        EXPECT_EQ(w.tabs()->count(), 0);
        w.window->jumpToTab(QLatin1String(kAlerts));
        // A count of 1 shows that the closed tab's model is gone and that the rounds do not pile
        // up models.
        EXPECT_EQ(w.liveModels(), 1);
    }
    EXPECT_NE(w.currentModel(), first);
    EXPECT_EQ(w.currentView()->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(w.currentView()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The panel belongs to the window and is reused, unlike the view and the model, which are made
    // anew with the tab.
    EXPECT_EQ(shownPanel(w), panel);
}

TEST_F(LogTabs, ATablesContextMenuRequestOpensTheWindowsContextMenu) {
    Window w(*s_log);
    w.window->show();
    w.window->jumpToTab(QLatin1String(kAvEvents));
    QStringList shown;
    // The menu runs modally: read and close it from inside its own event loop.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions()) {
                shown << a->text();
            }
            // Closing the menu ends its event loop. Without this the signal call below would not
            // return.
            menu->close();
        }
    });
    // Returns only after the menu has closed, so the list is filled by the time it is compared.
    // The empty strings in the expected list are the separators.
    w.currentView()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(shown, QStringList({"Re&fresh (F5)", "", "&Advanced Filter", "", "&Export..."}));
}

TEST_F(LogTabs, PanelsTakenOutOfTheFilterAreaStayHiddenAndDieWithTheWindow) {
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto w = std::make_unique<Window>(*s_log);
    w->window->jumpToTab(QLatin1String(kAvEvents));
    // QPointer turns null when its widget is destroyed, which is how the last check sees that the
    // panel went with the window although it was no longer in the filter area.
    QPointer<QWidget> avPanel = shownPanel(*w);
    w->window->jumpToTab(QLatin1String(kAlerts));
    ASSERT_FALSE(avPanel.isNull());
    EXPECT_NE(shownPanel(*w), avPanel.data());
    EXPECT_FALSE(avPanel->isWindow());  // not a stray top-level window
    // isVisibleTo tells whether the panel would be visible if the window were shown. A plain
    // isVisible would be false here in any case, since the window is never shown.
    EXPECT_FALSE(avPanel->isVisibleTo(w->window.get()));
    w.reset();
    EXPECT_TRUE(avPanel.isNull());
}

TEST_F(LogTabs, TreeClicksAndTabChangesKeepTreeStatusAndPanelInStep) {
    Window w(*s_log);
    w.window->show();
    auto* tree = qobject_cast<QTreeWidget*>(w.dock(QStringLiteral("Logs"))->widget());
    // A top-level item opens nothing but the status bar is counted again.
    tree->itemClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(w.tabs()->count(), 0);
    const logdbgen::Counts& n = s_log->counts;
    EXPECT_EQ(w.status(), QStringLiteral("Total records: %1").arg(n.avEvents + n.alerts + n.jobs + n.configChanges));

    tree->itemClicked(tree->topLevelItem(1)->child(2), 0);  // Configuration Changes
    tree->itemClicked(tree->topLevelItem(0)->child(0), 0);  // Antivirus Events
    ASSERT_EQ(w.tabs()->count(), 2);
    w.action(QStringLiteral("&Advanced Filter"))->trigger();
    // The tab is changed directly and not through the tree, so the tree selection, the status and
    // the panel have to follow by themselves.
    w.tabs()->setCurrentIndex(0);
    EXPECT_EQ(tree->currentItem()->text(0), QLatin1String(kConfig));
    EXPECT_EQ(w.status(), QStringLiteral("Records: %1").arg(n.configChanges));
    EXPECT_EQ(shownPanel(w)->metaObject(), &CConfigFilterWidget::staticMetaObject);

    // Closing the last tab shows the total of four tables; device events are left out.
    w.tabs()->tabCloseRequested(1);
    // The tabs are closed from the back. Closing tab 0 first would move the other one from index 1
    // to index 0, and the second request would then miss it.
    w.tabs()->tabCloseRequested(0);
    EXPECT_EQ(w.status(), QStringLiteral("Total records: %1").arg(n.avEvents + n.alerts + n.jobs + n.configChanges));
    // With no tab the area keeps the panel it showed last.
    w.action(QStringLiteral("&Advanced Filter"))->trigger();
    w.action(QStringLiteral("&Advanced Filter"))->trigger();
    EXPECT_EQ(shownPanel(w)->metaObject(), &CConfigFilterWidget::staticMetaObject);
}

TEST_F(LogTabs, StatusCountsTheCurrentTabUnderItsFilterWithTheDateTokenExpanded) {
    Window w(*s_log);
    w.window->jumpToTab(QLatin1String(kAvEvents));
    CDBTableModel* model = w.currentModel();
    // Takes the day of an existing event, so the filter is sure to match something whatever dates
    // were generated. The ids helper just reads a column of numbers, here LogDate in seconds.
    const QString day = QDateTime::fromSecsSinceEpoch(
                            windowtest::ids(*s_log, QStringLiteral("SELECT LogDate FROM AvEvents LIMIT 1")).front())
                            .date()
                            .toString(QStringLiteral("MM/dd/yyyy"));
    model->setFilter(QStringLiteral(" FormatLogDate LIKE '%1%' AND Id > 1 ").arg(day));
    // Setting the filter on the model directly goes past the filter panel, so the test has to ask
    // for the new count itself.
    w.window->updateStatusBar();
    const size_t expected = windowtest::allModelIds(model).size();
    // Without this check a filter that matched nothing would let 0 equal 0 and prove nothing.
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(w.status(), QStringLiteral("Records: %1").arg(expected));
    // A count that fails leaves the label as it was.
    model->setFilter(QStringLiteral("NoSuchColumn = 1"));
    w.window->updateStatusBar();
    EXPECT_EQ(w.status(), QStringLiteral("Records: %1").arg(expected));
}

// Global because a Qt message handler is a plain function pointer and can't carry a reference to a
// test's local list.
QStringList g_debugLines;
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg) {
        g_debugLines << text;
    }
}

TEST_F(LogTabs, RowRemovalReportsReachThePagingSourceOfEveryTabCreated) {
    Window w(*s_log);
    w.window->jumpToTab(QLatin1String(kAvEvents));
    w.window->jumpToTab(QLatin1String(kAlerts));
    w.tabs()->tabCloseRequested(w.window->getTabIndexByName(QLatin1String(kAlerts)));  // its source lives on
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
    // This is 9223372036854775813, above the largest signed 64-bit value. If the ids passed
    // through a signed type anywhere, the line would show a negative number.
    const uint64_t high = (uint64_t{1} << 63) + 5;
    for (const char* table : {"AvEvents", "Alerts", "Jobs"}) {
        // The slot is called by name, so a wrong name or argument type would fail only at run
        // time. The window lives in this thread, so the call runs at once and its output arrives
        // while the handler is still installed.
        QMetaObject::invokeMethod(w.window.get(), "slt_onDbRowsRemoved", Q_ARG(QString, QStringLiteral("vexlogs.sdb")),
                                  Q_ARG(QString, QLatin1String(table)), Q_ARG(uint64_t, high),
                                  Q_ARG(uint64_t, high + 1), Q_ARG(uint64_t, 2));
    }
    // Names a different file, so it must add no line even though a tab for AvEvents is open.
    w.window->slt_onDbRowsRemoved(QStringLiteral("other.sdb"), QStringLiteral("AvEvents"), 1, 2, 2);
    qInstallMessageHandler(previous);
    const QString line = QStringLiteral("onRowsRemoved %1 %2 2").arg(high).arg(high + 1);
    EXPECT_EQ(g_debugLines, QStringList({line, line}));  // AvEvents and Alerts; no tasks tab, no other file
}

// The window's own count statements, seen through SQLite on every connection opened meanwhile.
std::atomic<int> g_windowCounts{0};
// SQLite calls this for each statement that starts, on the thread running it, which is why the
// counter is atomic. The comparison covers the 15 characters of "select count(*)" and is
// case-sensitive, so the window's count statements must keep this exact spelling to be counted.
int traceWindowCount(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && strncmp(sql, "select count(*)", 15) == 0) {
        ++g_windowCounts;
    }
    return 0;
}
// Runs for every connection as it opens and attaches the trace to it. Returning SQLITE_OK lets the
// opening go on; an error code would make it fail.
int watchConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceWindowCount, nullptr);
    return SQLITE_OK;
}

TEST_F(LogTabs, OneUserActionCountsTheSameFilterOnlyOnce) {
    const auto watch = reinterpret_cast<void (*)()>(watchConnection);
    // Registered before the window is created, because an automatic extension applies only to
    // connections opened afterwards.
    sqlite3_auto_extension(watch);
    Window w(*s_log);
    w.window->jumpToTab(QLatin1String(kTasks));
    w.window->jumpToTab(QLatin1String(kAvEvents));
    // Each of these asks for the status more than once (the panel of the current tab, the tab
    // change, the action itself); the count runs once and the text is the same.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Refresh", [&] { w.action(QStringLiteral("Refresh"))->trigger(); }},
        {"Current Month", [&] { w.action(QStringLiteral("&Current Month"))->trigger(); }},
        {"jump to an open tab", [&] { w.window->jumpToTab(QLatin1String(kTasks)); }},
        {"open a new tab", [&] { w.window->jumpToTab(QLatin1String(kConfig)); }},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.first);
        // Opening the tabs and the action before this one have counted as well, so each action
        // starts from zero.
        g_windowCounts = 0;
        action.second();
        EXPECT_EQ(g_windowCounts.load(), 1);
        // The status has the form "Records: 123". Split at spaces, section 0 is the label and
        // section 1 is the number.
        const int shown = w.status().section(QLatin1Char(' '), 1).toInt();
        EXPECT_EQ(static_cast<size_t>(shown), windowtest::allModelIds(w.currentModel()).size());
    }
    // The registration holds for the whole process, so without this the connections of later tests
    // would be traced too.
    sqlite3_cancel_auto_extension(watch);
}

// Record links on a file where antivirus events and alerts point at each other.
class RecordLinks : public ::testing::Test {
protected:
    void SetUp() override {
        g_dateFiltStr.clear();
        m_log = std::make_unique<GeneratedLog>(2000, logdbgen::Mix{0, 1, 0, 1, 0});
        // Uses the alerts tab's default order, so an index in this list is also the row number in
        // the tab. m_alerts[650], for example, belongs in row 650.
        m_alerts = windowtest::ids(*m_log, QStringLiteral("SELECT Id FROM Alerts ORDER BY LogDate, Id"));
        m_events = windowtest::ids(*m_log, QStringLiteral("SELECT Id FROM AvEvents ORDER BY Id"));
        // Makes sure that index 650 exists, which the test of an alert beyond the loaded pages
        // needs.
        ASSERT_GT(m_alerts.size(), 700u);
        // Clears all generated links in both directions. The only links left are those a test sets
        // itself.
        windowtest::exec(*m_log, QStringLiteral("UPDATE AvEvents SET AlertId = 0"));
        windowtest::exec(*m_log, QStringLiteral("UPDATE Alerts SET TreatUid = 0"));
    }
    // Links the first antivirus event to `alert` and opens the antivirus tab.
    void linkFirstEvent(qulonglong alert) {
        windowtest::exec(
            *m_log, QStringLiteral("UPDATE AvEvents SET AlertId = %1 WHERE Id = %2").arg(alert).arg(m_events.front()));
        // The window is created after the update so that the rows it reads already contain the
        // link. The antivirus tab is sorted by Id, which puts the linked first event in row 0.
        m_window = std::make_unique<Window>(*m_log);
        m_window->window->show();
        m_window->window->jumpToTab(QLatin1String(kAvEvents));
        m_window->currentModel()->fetchMore(QModelIndex());
    }
    void clickCurrent(int row, int column) {
        // Emits the view's signal directly and so needs no mouse position. The row has to be
        // loaded already, or the index would be invalid.
        m_window->currentView()->clicked(m_window->currentModel()->index(row, column));
    }
    CWaitingPopUp* popup() const { return m_window->window->findChild<CWaitingPopUp*>(); }
    // Gives 0 both when nothing is selected and when several rows are, so comparing it with an id
    // also checks that exactly one row is selected.
    qulonglong selectedId() const {
        const QModelIndexList rows = m_window->currentView()->selectionModel()->selectedRows();
        return rows.size() == 1 ? m_window->currentModel()->recordId(rows.front().row()) : 0;
    }

    // Declared before the window because members are destroyed in reverse order: the window is
    // gone before the log it reads.
    std::unique_ptr<GeneratedLog> m_log;
    std::unique_ptr<Window> m_window;
    std::vector<qulonglong> m_alerts;
    std::vector<qulonglong> m_events;
};

TEST_F(RecordLinks, AnAlertAmongTheLoadedRowsIsSelectedAtOnce) {
    linkFirstEvent(m_alerts[3]);
    m_window->window->jumpToTab(QLatin1String(kAlerts));
    // Loads the first page of alerts, which contains row 3. The link can then be followed without
    // a search, so the popup must not appear.
    m_window->currentModel()->fetchMore(QModelIndex());
    m_window->window->jumpToTab(QLatin1String(kAvEvents));
    clickCurrent(0, 7);
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAlerts)));
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(selectedId(), m_alerts[3]);
}

TEST_F(RecordLinks, AnAlertBeyondTheLoadedPagesIsFoundBehindTheBusyPopup) {
    // With pages of 250 rows, row 650 is on the third page, which covers rows 500 to 749. The
    // search has to load several pages to reach it.
    linkFirstEvent(m_alerts[650]);
    clickCurrent(0, 7);
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAlerts)));
    // The click returns while the search is still going on, with the alerts tab already in front.
    // The modal popup blocks input until the search has ended.
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_TRUE(popup()->isModal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup()->isVisible(); }, 20000));
    EXPECT_EQ(selectedId(), m_alerts[650]);
    EXPECT_GT(m_window->currentModel()->rowCount(), 650);
}

// The new tab's view asks for rows while the search loads: its rows still come once, in order.
TEST_F(RecordLinks, AJumpIntoATabNotOpenYetLoadsItsRowsInOrderAndSelectsTheAlert) {
    // The fifth alert from the end, so nearly the whole table must be loaded before it is found.
    const size_t target = m_alerts.size() - 5;
    linkFirstEvent(m_alerts[target]);
    clickCurrent(0, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup()->isVisible(); }, 20000));
    EXPECT_EQ(selectedId(), m_alerts[target]);
    CDBTableModel* model = m_window->currentModel();
    ASSERT_GT(model->rowCount(), static_cast<int>(target));
    for (int row = 0; row < model->rowCount(); ++row) {
        // Compares each row with the expected id, so a page loaded twice, left out or put in the
        // wrong order shows at the first wrong row.
        ASSERT_EQ(model->recordId(row), m_alerts[static_cast<size_t>(row)]) << row;
    }
}

TEST_F(RecordLinks, AMissingAlertEndsWithThePopupClosedAndNoSelection) {
    // Uses an id well past that of the last alert in the list. The search can't find it and has to
    // end by itself, or the popup would stay up.
    linkFirstEvent(m_alerts.back() + 1000);
    clickCurrent(0, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup()->isVisible(); }, 20000));
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAlerts)));
    EXPECT_EQ(selectedId(), 0u);
}

TEST_F(RecordLinks, CellsWithoutALinkAndOtherColumnsDoNothing) {
    linkFirstEvent(0);
    clickCurrent(0, 7);  // AlertId 0
    clickCurrent(1, 3);  // not the link column
    // A click that wrongly followed a link would have opened the alerts tab as a second one.
    EXPECT_EQ(m_window->tabs()->count(), 1);
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAvEvents)));
}

TEST_F(RecordLinks, AnAlertLinksBackToItsAntivirusEvent) {
    // The alert keeps its event's id in TreatUid.
    windowtest::exec(
        *m_log, QStringLiteral("UPDATE Alerts SET TreatUid = %1 WHERE Id = %2").arg(m_events[20]).arg(m_alerts[1]));
    // The window is set up by hand because linkFirstEvent would open the antivirus tab, while this
    // test has to start in the alerts tab.
    m_window = std::make_unique<Window>(*m_log);
    m_window->window->show();
    m_window->window->jumpToTab(QLatin1String(kAlerts));
    m_window->currentModel()->fetchMore(QModelIndex());
    clickCurrent(0, 9);  // no link
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAlerts)));
    // Column 9 holds the link in the alerts table, as column 7 does in the antivirus table. Row 1
    // is m_alerts[1], the alert changed above.
    clickCurrent(1, 9);
    EXPECT_TRUE(m_window->window->isCurrentTable(QLatin1String(kAvEvents)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup()->isVisible(); }, 20000));
    EXPECT_EQ(selectedId(), m_events[20]);
}

TEST_F(RecordLinks, ADateChangeDuringTheSearchEndsItAndClosesTheBusyPopup) {
    // A target that can't be found keeps the search busy, so the date change is sure to arrive
    // while it is still running.
    linkFirstEvent(m_alerts.back() + 1000);
    clickCurrent(0, 7);
    ASSERT_TRUE(popup()->isVisible());
    // The new filter resets the searching model: its search answers "not found" at once.
    m_window->action(QStringLiteral("&Current Month"))->trigger();
    EXPECT_FALSE(popup()->isVisible());
    // Delivers whatever the ended search still had queued. A late event must not bring the popup
    // back.
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(selectedId(), 0u);
}

TEST_F(RecordLinks, ReplacingTheSearchingViewStopsTheBusyPopup) {
    linkFirstEvent(m_alerts.back() + 1000);
    clickCurrent(0, 7);
    ASSERT_TRUE(popup()->isVisible());
    // The search's model is deleted with its view: the popup must not stay up for good.
    m_window->tabs()->tabCloseRequested(m_window->window->getTabIndexByName(QLatin1String(kAlerts)));
    m_window->window->jumpToTab(QLatin1String(kAlerts));
    EXPECT_FALSE(popup()->isVisible());
    // One model for the antivirus tab and one for the reopened alerts tab. A third would mean that
    // the searching model outlived its closed view.
    EXPECT_EQ(m_window->liveModels(), 2);
}

}  // namespace
