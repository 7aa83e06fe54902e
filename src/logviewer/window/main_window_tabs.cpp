// CMainWindow's log tabs: one tab per log kind over a paged table model, the navigation between
// them, the links between antivirus events and alerts, and the record count in the status bar.
#include <time.h>

#include <QDebug>
#include <QDockWidget>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include "common/widgets/tool_tipper.h"
#include "logdb/logs_database.h"
#include "logdb/vex_logs.h"
#include "logviewer/date_token.h"
#include "logviewer/db_table_model.h"
#include "logviewer/filters/alert_filter_widget.h"
#include "logviewer/filters/antivirus_filter_widget.h"
#include "logviewer/filters/config_filter_widget.h"
#include "logviewer/filters/device_filter_widget.h"
#include "logviewer/filters/task_filter_widget.h"
#include "logviewer/log_paginations.h"
#include "logviewer/window/main_window.h"
#include "logviewer/window/waiting_popup.h"

// Builds and steers the log tabs. Each kind's creator fills this description and hands it to
// createTab(), which makes the view, its paged model and, once, the filter panel. Tabs are
// identified by their title: jumpToTab() selects the tab of that name or creates it, then
// refreshes the filter panel and the status bar. Links between events and alerts use the same jump
// and then look for the record, if need be asynchronously behind the busy popup. A closed tab's
// view stays in its member until the kind is created again.
struct CMainWindow::TabKind {
    QString name;
    const char* icon;
    // Only a reference: the list must outlive this description, which itself lives no longer than
    // the creator's call.
    const std::vector<QString>& headers;
    int sortColumn;
    std::vector<int> hiddenColumns;
    std::vector<std::pair<int, int>> widths;  // column, pixels
    // Whether clicks on cells go to slt_recordClicked(), which knows the link columns by number.
    bool followsLinks;
};

namespace {

// Dereferences logs at once, so the creators call it only when a database is open and pass a null
// source otherwise.
template <class Source>
std::shared_ptr<IPagination> makeSource(const std::shared_ptr<CVexLogs>& logs) {
    return std::make_shared<Source>(QString::fromLatin1(logs->GetDefaultDatabaseFileName()), logs);
}

// The Qt-role value of a cell as an unsigned number; 0 when it is null or not a number.
qulonglong userRoleNumber(const QAbstractItemModel* model, int row, int column) {
    const QVariant value = model->data(model->index(row, column), Qt::UserRole);
    if (value.isNull()) {
        return 0;
    }
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok ? number : 0;
}

void showRow(QTableView* view, const QModelIndex& index) {
    view->selectRow(index.row());
    view->update(index);
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
}

}  // namespace

// Releases a kind's old view together with its model. A view does not own its model, so deleting
// the view alone would leave the model alive until the window goes.
void CMainWindow::discardView(QTableView* view) {
    if (!view) {
        return;
    }
    QAbstractItemModel* model = view->model();
    if (model && model == m_searchingModel.data()) {
        // The search dies with its model and never calls back.
        m_waitingPopUp->stop();
    }
    // Only a model that createTab() parented to the window is deleted here; one with another owner
    // is left to that owner.
    if (model && model->parent() == this) {
        model->deleteLater();
    }
    // Deferred to the event loop, so that a handler of this view that is still on the stack can
    // finish.
    view->deleteLater();
}

// View and panel are references to the window's own members. The view is replaced on each call,
// while the panel is made once and reused, so it survives closing and reopening the tab.
template <class Panel>
void CMainWindow::createTab(const TabKind& kind, QTableView*& view, Panel*& panel,
                            std::shared_ptr<IPagination> source) {
    // Closing a tab only takes its page out of the tab widget, so the view of an earlier tab of
    // this kind is freed here.
    discardView(view);
    view = new QTableView(this);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_tabWidget->addTab(view, QIcon(QLatin1String(kind.icon)), kind.name);
    // Without a database the tab stays as an empty view with no model; code that uses a view's
    // model has to expect null.
    if (!m_logsDataBase) {
        return;
    }
    auto* model = new CDBTableModel(this, source, kind.headers);
    // The source's report slot is protected: it is reached by its signature only.
    connect(this, SIGNAL(sig_dbRowsRemoved(QString, QString, uint64_t, uint64_t, uint64_t)), source.get(),
            SLOT(onRowsRemoved(QString, QString, uint64_t, uint64_t, uint64_t)));
    // Applied before the view gets the model, so that the tab opens with the date filter already
    // in force.
    if (!g_dateFiltStr.isEmpty()) {
        model->setFilter(g_dateFiltStr);
    }
    view->setModel(model);
    view->setSortingEnabled(true);
    // Enabling sorting already sorts by the header's current section; this call then settles on
    // the kind's own column, which may be a hidden one.
    view->sortByColumn(kind.sortColumn, Qt::AscendingOrder);
    // In a scroll area the viewport receives the mouse and tooltip events, not the view itself.
    view->viewport()->installEventFilter(new QToolTipper(view));
    // Hiding affects the view only: the column keeps its number and its cells can still be read
    // from the model.
    for (int column : kind.hiddenColumns) {
        view->hideColumn(column);
    }
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const auto& width : kind.widths) {
        view->setColumnWidth(width.first, width.second);
    }
    m_tabWidget->show();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &CMainWindow::stl_onCustomContextMenuEvent);
    if (!panel) {
        panel = new Panel(this);
    }
    placePanel(panel);
    // The panel outlives the model, so each new model is connected anew; the connection to the old
    // one ends when that model is deleted.
    connect(panel, SIGNAL(sig_filtChanged(QString)), model, SLOT(slt_setFilter(QString)));
    // A locked or unreadable file is told apart from an empty log; the rows shown stay.
    connect(model, &CDBTableModel::sig_readFailed, this,
            [this] { statusBar()->showMessage(tr("The log could not be read."), 10000); });
    if (kind.followsLinks) {
        connect(view, &QAbstractItemView::clicked, this, &CMainWindow::slt_recordClicked);
    }
}

// Column 7 holds the link to an alert and is read by number in slt_recordClicked(); moving it
// means changing both places.
void CMainWindow::createNewAvEventTab() {
    const TabKind kind{antivirusEventsStr(),
                       ":/res/LogAntivirus.png",
                       EventLogRecordConverer::getColumnMap()->modelColumns,
                       0,
                       {0, 6},
                       {{1, 180}, {2, 300}, {3, 250}, {4, 150}, {5, 100}, {7, 120}},
                       true};
    createTab(kind, m_avEventsView, m_avFilter, m_logsDataBase ? makeSource<CAvEventsPagination>(m_logs) : nullptr);
}

// slt_recordClicked() reads columns 2 and 9 of this table by number, so their positions must stay
// in step with it.
void CMainWindow::createNewAlertTab() {
    const TabKind kind{alertsEventsStr(),
                       ":/res/AlertsDisplayed.png",
                       AlertLogRecordConverer::getColumnMap()->modelColumns,
                       1,
                       {0},
                       {{1, 180}, {2, 150}, {3, 230}, {4, 500}},
                       true};
    createTab(kind, m_alertsView, m_alertFilter, m_logsDataBase ? makeSource<CAlertsPagination>(m_logs) : nullptr);
}

// Columns without an entry in the widths, here 3 and 5, keep the header's default width.
void CMainWindow::createNewTaskTab() {
    const TabKind kind{tasksEventsStr(),
                       ":/res/TasksLaunched.png",
                       TaskLogRecordConverer::getColumnMap()->modelColumns,
                       1,
                       {0},
                       {{1, 180}, {2, 180}, {4, 180}, {6, 180}, {7, 180}},
                       false};
    createTab(kind, m_tasksView, m_taskFilter, m_logsDataBase ? makeSource<CTasksPagination>(m_logs) : nullptr);
}

void CMainWindow::createNewConfigurationTab() {
    const TabKind kind{configurationEventsStr(),
                       ":/res/ConfigurationChanges.png",
                       ConfigLogRecordConverer::getColumnMap()->modelColumns,
                       1,
                       {0, 8},
                       {{1, 180}, {2, 150}, {3, 100}, {4, 250}, {5, 250}, {6, 250}, {7, 250}},
                       false};
    createTab(kind, m_configView, m_configFilter,
              m_logsDataBase ? makeSource<CConfigChangesPagination>(m_logs) : nullptr);
}

void CMainWindow::createNewDeviceTab() {
    const TabKind kind{deviceEventsStr(),
                       ":/res/ConfigurationChanges.png",
                       DeviceLogRecordConverer::getColumnMap()->modelColumns,
                       1,
                       {0},
                       {{1, 180}, {2, 300}, {3, 350}, {4, 200}},
                       false};
    createTab(kind, m_deviceView, m_deviceFilter,
              m_logsDataBase ? makeSource<CDeviceEventsPagination>(m_logs) : nullptr);
}

// Gives the first tab with exactly this title, or -1 when no such tab is open.
int CMainWindow::getTabIndexByName(const QString& name) {
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        if (m_tabWidget->tabText(i) == name) {
            return i;
        }
    }
    return -1;
}

bool CMainWindow::isCurrentTable(const QString& name) const {
    const int index = m_tabWidget->currentIndex();
    return index >= 0 && m_tabWidget->tabText(index) == name;
}

// The batch lets the tab change and the explicit refresh at the end share one count query when
// both ask for the same SQL. A name that is neither open nor a known kind changes no tab, but the
// panel and the status bar are still refreshed.
void CMainWindow::jumpToTab(const QString& name) {
    const CountBatch batch(*this);
    const int index = getTabIndexByName(name);
    if (index >= 0) {
        m_tabWidget->setCurrentIndex(index);
    } else {
        // Maps a title to the creator and to the view member that this creator fills.
        const std::pair<QString, std::pair<void (CMainWindow::*)(), QTableView * CMainWindow::*>> kinds[] = {
            {antivirusEventsStr(), {&CMainWindow::createNewAvEventTab, &CMainWindow::m_avEventsView}},
            {alertsEventsStr(), {&CMainWindow::createNewAlertTab, &CMainWindow::m_alertsView}},
            {tasksEventsStr(), {&CMainWindow::createNewTaskTab, &CMainWindow::m_tasksView}},
            {configurationEventsStr(), {&CMainWindow::createNewConfigurationTab, &CMainWindow::m_configView}},
            {deviceEventsStr(), {&CMainWindow::createNewDeviceTab, &CMainWindow::m_deviceView}},
        };
        for (const auto& kind : kinds) {
            if (kind.first == name) {
                (this->*kind.second.first)();
                // The member is read through its pointer only now, because the creator has just
                // put a new view into it.
                m_tabWidget->setCurrentWidget(this->*kind.second.second);
                break;
            }
        }
    }
    showCurrentTabAdvancedFilter();
    updateStatusBar();
}

void CMainWindow::openDefaultTable(ENLogTableType type) {
    switch (type) {
        case LOG_TABLE_AV_EVENTS:
            jumpToTab(antivirusEventsStr());
            break;
        case LOG_TABLE_TASKS:
            jumpToTab(tasksEventsStr());
            break;
        case LOG_TABLE_CONFIG_CHANGES:
            jumpToTab(configurationEventsStr());
            break;
        case LOG_TABLE_ALERTS:
            jumpToTab(alertsEventsStr());
            break;
        default:
            break;
    }
}

// The text of the clicked column is taken as the tab name, so an item that names no log kind opens
// nothing.
void CMainWindow::slt_logTreeItemClicked(QTreeWidgetItem* item, int column) {
    if (item) {
        jumpToTab(item->text(column));
    }
}

void CMainWindow::selectTreeItem(const QString& name) {
    const QList<QTreeWidgetItem*> items = m_logTree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    if (!items.isEmpty()) {
        m_logTree->setCurrentItem(items.first());
    }
}

// The index is -1 once the last tab is gone: the status bar then shows the total and the tree
// keeps its selection. The filter panel follows the tab only while its dock is visible.
void CMainWindow::slt_tabChanged(int index) {
    updateStatusBar();
    if (index >= 0) {
        selectTreeItem(m_tabWidget->tabText(index));
    }
    if (m_advancedFilterDock->isVisible()) {
        showCurrentTabAdvancedFilter();
    }
}

void CMainWindow::slt_tabCloseRequested(int index) {
    // removeTab() does not delete the page. The view and its model live on in the member until
    // discardView() gets them.
    m_tabWidget->removeTab(index);
}

bool CMainWindow::isKindName(const QString& name) const {
    return name == antivirusEventsStr() || name == alertsEventsStr() || name == tasksEventsStr() ||
           name == configurationEventsStr() || name == deviceEventsStr();
}

// Null for an unknown name and also for a kind whose panel has not been created yet; placePanel()
// then leaves the area empty.
QWidget* CMainWindow::panelByName(const QString& name) const {
    const std::pair<QString, QWidget*> panels[] = {
        {antivirusEventsStr(), m_avFilter},  {alertsEventsStr(), m_alertFilter},
        {tasksEventsStr(), m_taskFilter},    {configurationEventsStr(), m_configFilter},
        {deviceEventsStr(), m_deviceFilter},
    };
    for (const auto& panel : panels) {
        if (panel.first == name) {
            return panel.second;
        }
    }
    return nullptr;
}

void CMainWindow::placePanel(QWidget* panel) {
    // The area gives its widget up without a parent; the panels stay the window's children, so
    // that they live exactly as long as the window.
    QWidget* previous = m_advancedFilterArea->takeWidget();
    if (previous) {
        previous->setParent(this);
        previous->hide();
    }
    if (panel) {
        // setWidget() deletes a widget that the area still holds, so the previous panel must be
        // out by now. If it is the same panel, it is taken out and put back.
        m_advancedFilterArea->setWidget(panel);
        // Needed because the panel may have been hidden above, and a widget added to a visible
        // area does not show by itself.
        panel->show();
    }
}

void CMainWindow::showCurrentTabAdvancedFilter() {
    const int index = m_tabWidget->currentIndex();
    if (index < 0) {
        return;
    }
    placePanel(panelByName(m_tabWidget->tabText(index)));
}

// Passes the report on unchanged through the window's own signal. createTab() connects each source
// to that signal, so the sender need not know which tabs exist.
void CMainWindow::slt_onDbRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId,
                                      uint64_t rowCount) {
    emit sig_dbRowsRemoved(dbName, tableName, firstId, lastId, rowCount);
}

void CMainWindow::slt_recordClicked(const QModelIndex& index) {
    QWidget* page = m_tabWidget->currentWidget();
    if (!page || !index.isValid()) {
        return;
    }
    // The page is compared with the view member rather than by title, so the column numbers are
    // applied only to the table they belong to.
    if (page == m_avEventsView && index.column() == 7 && m_avEventsView->model()) {
        const qulonglong alertId = userRoleNumber(m_avEventsView->model(), index.row(), 7);
        if (alertId != 0) {
            jumpToAlertRecordWithId(alertId);
        }
    } else if (page == m_alertsView && index.column() == 9 && m_alertsView->model()) {
        QAbstractItemModel* model = m_alertsView->model();
        const qulonglong eventId = userRoleNumber(model, index.row(), 9);
        // Null, non-numeric and zero links all read as 0 and mean that there is no record to jump
        // to.
        if (eventId == 0) {
            return;
        }
        // The Type cell holds no UserRole value; the invalid value reads as 0 too.
        if (model->data(model->index(index.row(), 2), Qt::UserRole).toInt() == 0) {
            jumpToAvEventsRecordWithId(eventId);
        }
    }
}

void CMainWindow::jumpToAlertRecordWithId(unsigned long long id) {
    jumpToRecord(alertsEventsStr(), m_alertsView, id);
}

void CMainWindow::jumpToAvEventsRecordWithId(unsigned long long id) {
    jumpToRecord(antivirusEventsStr(), m_avEventsView, id);
}

// `view` is the kind's view member itself: jumpToTab may replace it.
void CMainWindow::jumpToRecord(const QString& name, QTableView* const& view, unsigned long long id) {
    // Must be asked before the jump, which creates a tab that is not there yet.
    const bool existed = getTabIndexByName(name) >= 0;
    jumpToTab(name);
    if (existed) {
        // A short pause on the GUI thread before the lookup, as the viewer has always made.
        const timespec pause{0, 100 * 1000 * 1000};
        // The pause is 100,000,000 ns, a tenth of a second, during which the window handles no
        // events. A newly created tab skips it.
        nanosleep(&pause, nullptr);
    }
    // Read after the jump, which may have replaced the view. Without a database there is no model
    // and the jump ends at the tab itself.
    auto* model = view ? qobject_cast<CDBTableModel*>(view->model()) : nullptr;
    if (!model) {
        return;
    }
    selectTreeItem(name);
    // A record that the model finds directly is shown at once, without the popup.
    const QModelIndex index = model->findIndexById(id);
    if (index.isValid()) {
        showRow(view, index);
        return;
    }
    // Remembered so that discardView() can stop the popup if this model is thrown away during the
    // search.
    m_searchingModel = model;
    m_waitingPopUp->start();
    // The callback can run after this method has returned, when the view or the popup may be gone;
    // guarded pointers turn null in that case.
    QPointer<QTableView> target(view);
    QPointer<CWaitingPopUp> popup(m_waitingPopUp);
    model->fetchMoreAndFindRecordIdAsync(id, [target, popup](bool found, QModelIndex foundIndex) {
        if (popup) {
            popup->stop();
        }
        // The popup stops whatever the outcome, but the row is shown only if the view still has
        // the model that the index came from; an index is meaningless in another model.
        if (found && target && foundIndex.model() == target->model()) {
            showRow(target, foundIndex);
        }
    });
}

// Batches may nest: the depth counts the open ones, and while it is above 0 countRows() may keep
// its last result.
CMainWindow::CountBatch::CountBatch(CMainWindow& window) : m_window(window) {
    ++m_window.m_countCache.depth;
}

CMainWindow::CountBatch::~CountBatch() {
    // Only the end of the outermost batch drops the result: with two open, the depth goes from 2
    // to 1 and the count stays usable, then to 0 and it is discarded.
    if (--m_window.m_countCache.depth == 0) {
        m_window.m_countCache.valid = false;
    }
}

// The SQL text is the cache key, so another table or filter is counted afresh. Needs an open
// database. On failure it returns false, leaves count untouched and caches nothing.
bool CMainWindow::countRows(const QString& sql, int& count) {
    if (m_countCache.valid && m_countCache.sql == sql) {
        count = m_countCache.count;
        return true;
    }
    QSqlQuery query(*m_logsDataBase);
    if (!query.exec(sql) || !query.next()) {
        qDebug() << query.lastError().text();
        return false;
    }
    count = query.value(0).toInt();
    // Outside a batch nothing would invalidate the result, and a later call could show an outdated
    // count.
    if (m_countCache.depth > 0) {
        m_countCache.valid = true;
        m_countCache.sql = sql;
        m_countCache.count = count;
    }
    return true;
}

// Shows one of three things: that no database is loaded, a total when no tab is open, or the
// number of records that match the current tab's filter.
void CMainWindow::updateStatusBar() {
    if (!m_logsDataBase) {
        m_statusLabel->setText(tr("No database loaded"));
        statusBar()->clearMessage();
        return;
    }
    const int index = m_tabWidget->currentIndex();
    if (index < 0) {
        int total = 0;
        for (const char* table : {"AvEvents", "Alerts", "Jobs", "ConfigChanges"}) {
            QSqlQuery query(*m_logsDataBase);
            // A table whose query fails adds nothing; the others are still summed.
            if (query.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))) && query.next()) {
                total += query.value(0).toInt();
            }
        }
        m_statusLabel->setText(tr("Total records: %1").arg(total));
        return;
    }
    statusBar()->clearMessage();
    const QString name = m_tabWidget->tabText(index);
    auto* view = qobject_cast<QTableView*>(m_tabWidget->widget(index));
    auto* model = view ? qobject_cast<CDBTableModel*>(view->model()) : nullptr;
    if (!isKindName(name) || !model) {
        m_statusLabel->setText(tr("Records: %1").arg(0));
        return;
    }
    // Counts in the database rather than in the model, which is paged and need not hold the whole
    // result.
    QString sql = QStringLiteral("select count(*) from %1").arg(model->tableName());
    const QString filter = model->filter().trimmed();
    // The filter is trimmed first, so one made only of spaces counts as none and gives no dangling
    // "where".
    if (!filter.isEmpty()) {
        // Both values go in with one arg() call, so a sequence such as %1 inside the filter text
        // is not taken for a placeholder.
        sql = QStringLiteral("select count(*) from %1 where %2")
                  .arg(model->tableName(), logviewer::expandFormatLogDate(filter));
    }
    int count = 0;
    // When the query fails, the label keeps its previous text.
    if (countRows(sql, count)) {
        m_statusLabel->setText(tr("Records: %1").arg(count));
    }
}
