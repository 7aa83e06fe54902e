// CMainWindow's frame: construction, actions, menus, tool bar, status bar, docks, the sizes kept in
// the settings, the View toggles and the agent-connected state.
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "logdb/logs_database.h"
#include "logdb/vex_logs.h"
#include "logviewer/link/agent_link.h"
#include "logviewer/window/highlight_calendar_widget.h"
#include "logviewer/window/waiting_popup.h"
#include "logviewer/window/window_settings.h"

// Outside any namespace, as Qt's resource initialiser requires.
static void initLogviewerResources() {
    // Registers the compiled-in resources so that the ":/res/" paths resolve even if they are
    // linked from a static library. The constructor calls this before it loads its first icon.
    Q_INIT_RESOURCE(logviewerRes);
}

CMainWindow* g_mainwindow = nullptr;

namespace {

// These keys are read while the window is built and written in slt_close; changing one makes sizes
// stored under the old key unreachable.
const char kMainWindowSizeKey[] = "mainwindow/size";
const char kLogDockSizeKey[] = "logDockWidget/size";
const char kDateDockSizeKey[] = "dateDockWidget/size";
const char kAdvancedFilterDockSizeKey[] = "advancedFiltDockWidget/size";

// A stored size, or `fallback` without settings or without a valid stored one.
QSize storedSize(const QSettings* settings, const char* key, const QSize& fallback) {
    // A value that cannot be converted yields an invalid size and so the fallback. A stored 0 x 0
    // is still accepted, since QSize is invalid only when a side is negative.
    const QSize size = settings ? settings->value(QLatin1String(key), fallback).toSize() : fallback;
    return size.isValid() ? size : fallback;
}

// One 16 x 16 icon of the tool bar strip.
QIcon stripIcon(const QPixmap& strip, int x) {
    return QIcon(strip.copy(QRect(x, 0, 16, 16)));
}

}  // namespace

// The order of the steps matters: resources come before icons, application names before settings,
// and the actions and menus before the bars and docks that connect to them.
CMainWindow::CMainWindow() : QMainWindow(nullptr), m_logs(std::make_shared<CVexLogs>()) {
    g_mainwindow = this;
    // The link receives the address of this window's flag, so the destructor has to withdraw both
    // before the flag goes away.
    LogViwer::setAgentLinkTarget(this, &m_isAgentConnected);
    g_filterPanelHost = this;
    initLogviewerResources();

    // A QSettings created without explicit names takes its storage location from these values, so
    // they are set before openWindowSettings is called.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tarvel.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Logviewer"));

    setWindowIcon(QIcon(QStringLiteral(":/res/%1").arg(QStringLiteral("dn0_up0_qvs.png"))));

    QPalette tipPalette = QToolTip::palette();
    tipPalette.setBrush(QPalette::All, QPalette::ToolTipBase, QBrush(QColor(QStringLiteral("#FFFFDC"))));
    tipPalette.setBrush(QPalette::All, QPalette::ToolTipText, QBrush(Qt::black));
    QToolTip::setPalette(tipPalette);
    // The tooltip background is set in the style sheet as well as in the palette, because a style
    // may ignore the palette for tooltips.
    qApp->setStyleSheet(QStringLiteral("QToolTip { background-color: #FFFFDC }"));

    // The pointer may be null; storedSize then returns the defaults. It stays alive until
    // applyDockSizes has read the dock sizes.
    const std::unique_ptr<QSettings> settings = openWindowSettings();
    // A stored size keeps the window's top-left corner.
    setGeometry(QRect(geometry().topLeft(), storedSize(settings.get(), kMainWindowSizeKey, QSize(1070, 620))));

    m_tabWidget = new QTabWidget(this);
    setCentralWidget(m_tabWidget);
    m_tabWidget->setTabsClosable(true);
    m_tabWidget->setToolTip(QStringLiteral("TabToolTip"));
    connect(m_tabWidget, &QTabWidget::tabCloseRequested, this, &CMainWindow::slt_tabCloseRequested);
    connect(m_tabWidget, &QTabWidget::currentChanged, this, &CMainWindow::slt_tabChanged);

    // createMenus adds the period actions made here. The context menu reuses the export and
    // Advanced Filter actions of createMenus, and the tool bar and docks connect to its toggles,
    // so these calls cannot be freely reordered.
    createActions();
    createMenus();
    createContextMenu();
    createToolBars();
    createStatusBar();
    createDockWindows();
    // The docks must already exist and be placed in the window, because resizeDocks works on its
    // dock layout.
    applyDockSizes(settings.get());

    setWindowTitle(tr("Log Viewer"));

    m_waitingPopUp = new CWaitingPopUp(this);
    // The popup follows the window through this signal, so moveEvent and resizeEvent need no
    // pointer to it and may run before it exists.
    connect(this, &CMainWindow::sig_moved, m_waitingPopUp, &CWaitingPopUp::slt_onUpdatePos);
}

CMainWindow::~CMainWindow() {
    // The panels are destroyed with the window's children, after this body: they must not call back.
    if (g_filterPanelHost == this) {
        // The comparison keeps this destructor from clearing a host that has since been set to
        // another object.
        g_filterPanelHost = nullptr;
    }
    // The link lets go of the window and its flag first, before the database and the logs are
    // taken down.
    LogViwer::setAgentLinkTarget(nullptr, nullptr);
    resetDatabase();
    m_logs.reset();
}

// The log tree takes its item texts from this function and the four after it, so a change of
// wording shows there too.
QString CMainWindow::antivirusEventsStr() const {
    return tr("Antivirus Events");
}
QString CMainWindow::alertsEventsStr() const {
    return tr("Alerts Displayed");
}
QString CMainWindow::tasksEventsStr() const {
    return tr("Tasks Launched");
}
QString CMainWindow::configurationEventsStr() const {
    return tr("Configuration Changes");
}
QString CMainWindow::deviceEventsStr() const {
    return tr("Device Control Events");
}

void CMainWindow::createActions() {
    const QPixmap strip(QStringLiteral(":/res/ToolBar.png"));
    struct Period {
        // A reference to the member pointer, so that the loop below stores each new action in the
        // window's own field.
        QAction*& action;
        int x;
        const char* text;
        const char* shortcut;
        const char* tip;
    };
    // QT_TR_NOOP only marks a text for extraction; the translation happens in the loop through tr.
    // The x values step by 16, the width of one icon in the strip.
    const Period periods[] = {
        {m_todayAct, 0, QT_TR_NOOP("&Today"), "Ctrl+T", QT_TR_NOOP("Show today events")},
        {m_weekAct, 16, QT_TR_NOOP("&Current Week"), "Ctrl+W", QT_TR_NOOP("Show current week events")},
        {m_monthAct, 32, QT_TR_NOOP("&Current Month"), "Ctrl+M", QT_TR_NOOP("Show current month events")},
        {m_entirePeriodAct, 48, QT_TR_NOOP("&Entire Period"), "Ctrl+P", QT_TR_NOOP("Show entire period events")},
    };
    for (const Period& period : periods) {
        period.action = new QAction(stripIcon(strip, period.x), tr(period.text), this);
        period.action->setShortcut(QKeySequence(QLatin1String(period.shortcut)));
        // No action group joins the four actions here, so checking one does not by itself uncheck
        // the others.
        period.action->setCheckable(true);
        period.action->setStatusTip(tr(period.tip));
    }
    // setChecked does not emit triggered, so this marks the starting period without running its
    // slot.
    m_entirePeriodAct->setChecked(true);
    connect(m_todayAct, &QAction::triggered, this, &CMainWindow::slt_today);
    connect(m_weekAct, &QAction::triggered, this, &CMainWindow::slt_week);
    connect(m_monthAct, &QAction::triggered, this, &CMainWindow::slt_month);
    connect(m_entirePeriodAct, &QAction::triggered, this, &CMainWindow::slt_entirePeriod);
}

void CMainWindow::createMenus() {
    m_fileMenu = menuBar()->addMenu(tr("File"));
    m_fileMenu->addAction(tr("Open..."), this, &CMainWindow::slt_open);
    m_fileMenu->addSeparator();
    m_exportAct = m_fileMenu->addAction(tr("&Export..."), this, &CMainWindow::slt_export);
    m_clearAct = m_fileMenu->addAction(tr("Clear"), this, &CMainWindow::slt_clear);
    // Clear stays disabled until setAgentConnectionStatus reports a connection.
    m_clearAct->setEnabled(false);
    m_fileMenu->addSeparator();
    m_exitAct = m_fileMenu->addAction(tr("Exit"), this, &CMainWindow::slt_close);

    m_viewMenu = menuBar()->addMenu(tr("View"));
    QMenu* period = m_viewMenu->addMenu(tr("Period"));
    period->addAction(m_todayAct);
    period->addAction(m_weekAct);
    period->addAction(m_monthAct);
    period->addAction(m_entirePeriodAct);
    m_viewMenu->addSeparator();
    // The slot is connected to triggered, which setChecked does not emit, so setting the initial
    // state toggles nothing. The slots take no argument: they flip the widget's visibility rather
    // than follow the check mark.
    const auto addToggle = [this](const QString& text, void (CMainWindow::*slot)(), bool checked) {
        QAction* action = m_viewMenu->addAction(text, this, slot);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    // The initial check marks must agree with how the widgets start: the journal and date docks
    // are shown, while createDockWindows hides the advanced filter dock.
    m_logJournalsAct = addToggle(tr("Log Journals"), &CMainWindow::slt_log, true);
    m_dateFilterAct = addToggle(tr("Date Filter"), &CMainWindow::slt_dateFilter, true);
    m_advancedFilterAct = addToggle(tr("&Advanced Filter"), &CMainWindow::slt_advancedFilter, false);
    m_viewMenu->addSeparator();
    m_toolbarAct = addToggle(tr("Toolbar"), &CMainWindow::slt_toolbar, true);
    // This action is not kept in a field, as nothing has to set its mark later: the status bar has
    // no visibility signal connected here, so the mark changes with the user's clicks.
    addToggle(tr("Status Bar"), &CMainWindow::slt_statusbar, true);
    m_viewMenu->addSeparator();
    QAction* refresh = m_viewMenu->addAction(tr("Refresh"), this, &CMainWindow::slt_refresh);
    // The F5 key belongs to this action; the "(F5)" in the context menu's text is just a label.
    refresh->setShortcut(QKeySequence(QStringLiteral("F5")));
}

void CMainWindow::createContextMenu() {
    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(tr("Re&fresh (F5)"), this, &CMainWindow::slt_refresh);
    m_contextMenu->addSeparator();
    // Adding the same action objects as the View and File menus keeps check mark and enabled state
    // equal in both places.
    m_contextMenu->addAction(m_advancedFilterAct);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_exportAct);
}

void CMainWindow::createToolBars() {
    m_toolBar = addToolBar(tr("File"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->addAction(m_todayAct);
    m_toolBar->addAction(m_weekAct);
    m_toolBar->addAction(m_monthAct);
    m_toolBar->addAction(m_entirePeriodAct);
    // Keeps the View mark right when the tool bar is hidden by other means, such as Qt's own
    // context menu. setChecked does not emit triggered, so slt_toolbar is not called back.
    connect(m_toolBar, &QToolBar::visibilityChanged, m_toolbarAct, &QAction::setChecked);
}

void CMainWindow::createStatusBar() {
    // This message is temporary and gives way to the actions' status tips, while the permanent
    // label added below stays visible.
    statusBar()->showMessage(tr("Ready"));
    m_statusLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_statusLabel);
    updateStatusBar();
}

void CMainWindow::applyDockSizes(const QSettings* settings) {
    // A docked widget's own geometry is overridden by the window's layout: the layout is told.
    const QSize log = storedSize(settings, kLogDockSizeKey, QSize(200, 340));
    const QSize date = storedSize(settings, kDateDockSizeKey, QSize(200, 340));
    const QSize filter = storedSize(settings, kAdvancedFilterDockSizeKey, QSize(1070, 110));
    // Both docks are stacked in the left area and share its width, so the two widths are requests
    // for one column. The heights divide it: with the defaults of 340 each, both get equal shares.
    resizeDocks({m_logDock, m_dateDock}, {log.width(), date.width()}, Qt::Horizontal);
    resizeDocks({m_logDock, m_dateDock}, {log.height(), date.height()}, Qt::Vertical);
    // The filter dock is still hidden at this point, so its own size is set in addition to the
    // layout request.
    m_advancedFilterDock->resize(filter);
    resizeDocks({m_advancedFilterDock}, {filter.height()}, Qt::Vertical);
}

void CMainWindow::createDockWindows() {
    m_logDock = new QDockWidget(tr("Logs"), this);
    m_logTree = new QTreeWidget(m_logDock);
    m_logTree->setColumnCount(1);
    m_logTree->setHeaderHidden(true);
    connect(m_logTree, &QTreeWidget::itemClicked, this, &CMainWindow::slt_logTreeItemClicked);
    // Each item is put into the tree by the parent passed to its constructor, so the order of the
    // calls below is the order shown.
    const auto addItem = [](QTreeWidgetItem* item, const QString& text, const char* icon) {
        item->setText(0, text);
        item->setIcon(0, QIcon(QLatin1String(icon)));
        return item;
    };
    QTreeWidgetItem* perModule =
        addItem(new QTreeWidgetItem(m_logTree), tr("Logs per Module"), ":/res/JournalsPerModule.png");
    addItem(new QTreeWidgetItem(perModule), antivirusEventsStr(), ":/res/LogAntivirus.png");
    addItem(new QTreeWidgetItem(perModule), deviceEventsStr(), ":/res/LogAntivirus.png");
    QTreeWidgetItem* other = addItem(new QTreeWidgetItem(m_logTree), tr("Other Logs"), ":/res/OtherLogs.png");
    addItem(new QTreeWidgetItem(other), alertsEventsStr(), ":/res/AlertsDisplayed.png");
    addItem(new QTreeWidgetItem(other), tasksEventsStr(), ":/res/TasksLaunched.png");
    addItem(new QTreeWidgetItem(other), configurationEventsStr(), ":/res/ConfigurationChanges.png");
    m_logDock->setWidget(m_logTree);
    addDockWidget(Qt::LeftDockWidgetArea, m_logDock, Qt::Vertical);
    perModule->setExpanded(true);
    other->setExpanded(true);
    // A dock can also be closed with its own title bar button; this connection then clears the
    // View mark.
    connect(m_logDock, &QDockWidget::visibilityChanged, m_logJournalsAct, &QAction::setChecked);

    m_dateDock = new QDockWidget(tr("Date Filter"), this);
    m_dateScrollArea = new QScrollArea(m_dateDock);
    // The calendars' layout sits on a page that the area scrolls, so that a short dock still shows
    // whole calendars.
    auto* calendarPage = new QWidget(m_dateScrollArea);
    auto* calendars = new QVBoxLayout(calendarPage);
    // The calendar starts with no highlighted dates and mode 0, NoPeriod. Adding it to the layout
    // later makes the page its parent in place of the window.
    m_currentCalendar = new CHighlightCalendarWidget(this, QList<QDate>(), 0);
    m_currentCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // A Monday start matches the Monday to Sunday range that paintCell uses for the current week,
    // so the highlighted week fills a single row.
    m_currentCalendar->setFirstDayOfWeek(Qt::Monday);
    m_nextCalendar = new CHighlightCalendarWidget(this, QList<QDate>(), 0);
    m_nextCalendar->setFirstDayOfWeek(Qt::Monday);
    // Moves on by one month before the signals are connected, so slt_nextDatePageChanged is not
    // run during construction. In December this shows January of the following year.
    m_nextCalendar->showNextMonth();
    m_nextCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendars->addWidget(m_currentCalendar);
    calendars->addWidget(m_nextCalendar);
    m_dateScrollArea->setWidget(calendarPage);
    // The page grows with the dock's area, and scrolling begins when the area is smaller than the
    // calendars' minimum size.
    m_dateScrollArea->setWidgetResizable(true);
    connect(m_currentCalendar, &QCalendarWidget::selectionChanged, this, &CMainWindow::slt_currentDateSelectionChanged);
    connect(m_currentCalendar, &QCalendarWidget::currentPageChanged, this, &CMainWindow::slt_currentDatePageChanged);
    connect(m_nextCalendar, &QCalendarWidget::selectionChanged, this, &CMainWindow::slt_nextDateSelectionChanged);
    connect(m_nextCalendar, &QCalendarWidget::currentPageChanged, this, &CMainWindow::slt_nextDatePageChanged);
    m_dateDock->setWidget(m_dateScrollArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_dateDock, Qt::Vertical);
    connect(m_dateDock, &QDockWidget::visibilityChanged, m_dateFilterAct, &QAction::setChecked);

    m_advancedFilterDock = new QDockWidget(tr("Advanced Filter"), this);
    m_advancedFilterArea = new QScrollArea(m_advancedFilterDock);
    m_advancedFilterArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_advancedFilterArea->setWidgetResizable(true);
    m_advancedFilterDock->setWidget(m_advancedFilterArea);
    addDockWidget(Qt::TopDockWidgetArea, m_advancedFilterDock, Qt::Vertical);
    // Hidden before the connection below is made; the action was already created unchecked, so the
    // two agree from the start.
    m_advancedFilterDock->hide();
    connect(m_advancedFilterDock, &QDockWidget::visibilityChanged, m_advancedFilterAct, &QAction::setChecked);
}

// A move and a resize share one signal, because either can leave the waiting popup out of place.
void CMainWindow::moveEvent(QMoveEvent*) {
    emit sig_moved();
}

void CMainWindow::resizeEvent(QResizeEvent*) {
    emit sig_moved();
}

void CMainWindow::customEvent(QEvent* event) {
    // Only the agent link's connection event (1100) is handled.
    LogViwer::handleConnectionEvent(this, event);
}

// Called with the new state. Clear follows it, and the signal carries the opposite sense: true
// means that a reconnect is needed. The lost-connection handling runs last, and only when the
// state is disconnected.
void CMainWindow::setAgentConnectionStatus(bool connected) {
    // The agent link owns the flag: storing it here again, late, could undo a newer change.
    m_clearAct->setEnabled(connected);
    emit sig_needReconnect(!connected);
    if (!connected) {
        clearLostItsConnection();
    }
}

void CMainWindow::slt_onTestSignal(const QString& str) {
    qDebug() << "CMainWindow::slt_onTestSignal" << str;
}

void CMainWindow::stl_onCustomContextMenuEvent(const QPoint& pos) {
    // sender() is set only while a signal is being delivered, so a direct call, or a sender that
    // is not a table view, ends here without a menu.
    auto* table = qobject_cast<QTableView*>(sender());
    if (!table) {
        return;
    }
    // For a scroll area such as a table, the requested position is relative to the viewport, so
    // mapping from the table itself would shift the menu by the size of the headers.
    m_contextMenu->exec(table->viewport()->mapToGlobal(pos));
}

// The new state comes from what is visible now, not from the action's mark; the dock's
// visibilityChanged signal then sets the mark. slt_dateFilter and slt_toolbar work the same way.
void CMainWindow::slt_log() {
    m_logDock->setVisible(!m_logDock->isVisible());
}

void CMainWindow::slt_dateFilter() {
    m_dateDock->setVisible(!m_dateDock->isVisible());
}

void CMainWindow::slt_toolbar() {
    m_toolBar->setVisible(!m_toolBar->isVisible());
}

void CMainWindow::slt_statusbar() {
    statusBar()->setVisible(!statusBar()->isVisible());
}

void CMainWindow::slt_advancedFilter() {
    if (m_advancedFilterDock->isVisible()) {
        m_advancedFilterDock->hide();
        return;
    }
    // The current tab's filter is requested on showing, not on hiding, so the hide branch returns
    // early.
    m_advancedFilterDock->show();
    showCurrentTabAdvancedFilter();
}

void CMainWindow::slt_close() {
    // Without settings the sizes are not stored, but the window still closes.
    if (const std::unique_ptr<QSettings> settings = openWindowSettings()) {
        // The size is stored without a position, in line with the constructor, which restores the
        // size and keeps the top-left corner.
        settings->setValue(QLatin1String(kMainWindowSizeKey), size());
        settings->setValue(QLatin1String(kLogDockSizeKey), m_logDock->size());
        settings->setValue(QLatin1String(kDateDockSizeKey), m_dateDock->size());
        settings->setValue(QLatin1String(kAdvancedFilterDockSizeKey), m_advancedFilterDock->size());
    }
    // The sizes are read before closing, while the docks still have their laid-out geometry.
    close();
}
