// CMainWindow: the log viewer's only window. The frame (actions, menus, docks, status bar, sizes)
// lives in main_window.cpp, the log tabs and the status text in main_window_tabs.cpp, the date filter
// in main_window_dates.cpp and the log file it reads in main_window_file.cpp.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "logviewer/filters/filter_panel_host.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QModelIndex;
class QScrollArea;
class QSettings;
class QTabWidget;
class QTableView;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class CAntivirusFilterWidget;
class CAlertFilterWidget;
class CTaskFilterWidget;
class CConfigFilterWidget;
class CDeviceFilterWidget;
class CDBTableModel;
class CHighlightCalendarWidget;
class CVexLogs;
class CWaitingPopUp;
class IPagination;
struct HtmlReportKind;

namespace LogDB {
class CLogsDataBase;
}

// The log kind of the first tab, as the command line gives it; other values open no tab.
enum ENLogTableType : int {
    LOG_TABLE_AV_EVENTS = 1,
    LOG_TABLE_TASKS = 4,
    LOG_TABLE_CONFIG_CHANGES = 5,
    LOG_TABLE_ALERTS = 6,
};

// The text form of a day in the calendar queries and in the lower calendar's day fragment.
extern const QString g_dateFormat;

class CMainWindow : public QMainWindow, public IFilterPanelHost {
    Q_OBJECT
public:
    CMainWindow();
    ~CMainWindow() override;

    QString antivirusEventsStr() const;
    QString alertsEventsStr() const;
    QString tasksEventsStr() const;
    QString configurationEventsStr() const;
    QString deviceEventsStr() const;

    // Log tabs and navigation.
    int getTabIndexByName(const QString& name);
    bool isCurrentTable(const QString& name) const override;
    void jumpToTab(const QString& name);
    void openDefaultTable(ENLogTableType type);
    void showCurrentTabAdvancedFilter();
    void updateStatusBar() override;
    void jumpToAlertRecordWithId(unsigned long long id);
    void jumpToAvEventsRecordWithId(unsigned long long id);

    // Date filter.
    void refreshData();
    void updateActionStates();
    QList<QDate> buildEventsDateList();
    void loadDataEventsToCalendar();

    // The log file (main_window_load.cpp). loadDatabase checks `path` and opens it; a file it
    // rejects leaves the open one in use.
    bool loadDatabase(const QString& path);
    // Rebuilds every open tab on the file now open, in order, with empty panels and no date filter.
    void updateViewsAfterReloadDB();
    void resetDatabase();
    // A clear request sent and not answered when the agent's connection ends: says that the logs
    // may not have been cleared and shows the log as it is now.
    void clearLostItsConnection();
    // Points the read-only Qt connection and the engine at `path`, without the version questions
    // that opening a file from the user goes through. False, with the open file kept, when the Qt
    // connection cannot open it or it is not a log file.
    bool attachLogFile(const QString& path);

    // Runs on the GUI thread, queued by the agent link after it changed the connected flag.
    Q_INVOKABLE void setAgentConnectionStatus(bool connected);
    bool isAgentConnected() const { return m_isAgentConnected.load(); }
    // The agent-connected flag itself, which the agent link tests and sets on its connection thread.
    std::atomic<bool>& agentConnectedFlag() { return m_isAgentConnected; }

signals:
    void sig_moved();
    void sig_needReconnect(bool need);
    void sig_dbRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId, uint64_t rowCount);

public slots:
    void slt_export();
    void slt_refresh();
    void slt_advancedFilter();
    void slt_onTestSignal(const QString& str);
    void slt_onLogsDbCleared(bool isCleared);
    void stl_onCustomContextMenuEvent(const QPoint& pos);
    void slt_onDbRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId, uint64_t rowCount);

private slots:
    void slt_open();
    void slt_clear();
    void slt_clearLocal();
    void slt_log();
    void slt_dateFilter();
    void slt_toolbar();
    void slt_statusbar();
    void slt_today();
    void slt_week();
    void slt_month();
    void slt_entirePeriod(bool isChecked);
    void slt_logTreeItemClicked(QTreeWidgetItem* item, int column);
    void slt_tabCloseRequested(int index);
    void slt_currentDateSelectionChanged();
    void slt_currentDatePageChanged(int year, int month);
    void slt_nextDateSelectionChanged();
    void slt_nextDatePageChanged(int year, int month);
    void slt_recordClicked(const QModelIndex& index);
    void slt_close();
    void slt_tabChanged(int index);

protected:
    void customEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What differs between the five log kinds' tabs.
    struct TabKind;

    // The HTML report of each kind (main_window_report.cpp).
    void exportAntivirusToFile(const QString& fileName);
    void exportAlertToFile(const QString& fileName);
    void exportTaskToFile(const QString& fileName);
    void exportConfigToFile(const QString& fileName);
    void exportDeviceEventsToFile(const QString& fileName);
    void exportToFile(const QString& fileName, QTableView* view, const HtmlReportKind& kind);

    // A read-only Qt connection to `path`, opened when the file allows it (isOpen() says).
    static std::unique_ptr<LogDB::CLogsDataBase> openLogConnection(const QString& path);
    // Replaces the open log file by the checked `connection`'s file, in the Qt connection and the engine.
    void useLogFile(std::unique_ptr<LogDB::CLogsDataBase> connection);

    void createActions();
    void createMenus();
    void createContextMenu();
    void createToolBars();
    void createStatusBar();
    void createDockWindows();
    // The stored (or default) dock sizes; `settings` null gives the defaults.
    void applyDockSizes(const QSettings* settings);

    void createNewAvEventTab();
    void createNewAlertTab();
    void createNewTaskTab();
    void createNewConfigurationTab();
    void createNewDeviceTab();
    // Builds the tab of `kind` with a fresh view (and, with a log file open, a fresh model).
    template <class Panel>
    void createTab(const TabKind& kind, QTableView*& view, Panel*& panel, std::shared_ptr<IPagination> source);
    // Deletes a view and its model that a new tab of the same kind replaces.
    void discardView(QTableView* view);
    // The panel of the log kind named `name`, or null.
    QWidget* panelByName(const QString& name) const;
    void placePanel(QWidget* panel);
    void selectTreeItem(const QString& name);
    void jumpToRecord(const QString& name, QTableView* const& view, unsigned long long id);
    // Within one user action the status bar is recounted several times for the same filter: while
    // a batch is open, a count is run once and then reused.
    class CountBatch {
    public:
        explicit CountBatch(CMainWindow& window);
        ~CountBatch();

    private:
        CMainWindow& m_window;
    };
    // "select count(*) ..." on the log file's connection.
    bool countRows(const QString& sql, int& count);
    bool isKindName(const QString& name) const;
    // The range " LogDate BETWEEN s AND e " of local days `first` 00:00:00 to `last` 23:59:59.
    static QString dateRange(const QDate& first, const QDate& last);
    void setHighlightMode(int mode);
    void uncheckPeriodActions(QAction* except);
    // Entire Period checked, the other period actions unchecked and no period painted.
    void markEntirePeriod();

    QTabWidget* m_tabWidget = nullptr;
    QTreeWidget* m_logTree = nullptr;
    QDockWidget* m_logDock = nullptr;
    QScrollArea* m_dateScrollArea = nullptr;
    QDockWidget* m_dateDock = nullptr;
    CHighlightCalendarWidget* m_currentCalendar = nullptr;
    CHighlightCalendarWidget* m_nextCalendar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_todayAct = nullptr;
    QAction* m_weekAct = nullptr;
    QAction* m_monthAct = nullptr;
    QAction* m_entirePeriodAct = nullptr;
    QAction* m_exportAct = nullptr;
    QAction* m_exitAct = nullptr;
    QAction* m_logJournalsAct = nullptr;
    QAction* m_dateFilterAct = nullptr;
    QAction* m_advancedFilterAct = nullptr;
    QAction* m_toolbarAct = nullptr;
    QAction* m_clearAct = nullptr;
    QDockWidget* m_advancedFilterDock = nullptr;
    QScrollArea* m_advancedFilterArea = nullptr;
    QTableView* m_avEventsView = nullptr;
    QTableView* m_alertsView = nullptr;
    QTableView* m_tasksView = nullptr;
    QTableView* m_configView = nullptr;
    QTableView* m_deviceView = nullptr;
    CAntivirusFilterWidget* m_avFilter = nullptr;
    CAlertFilterWidget* m_alertFilter = nullptr;
    CTaskFilterWidget* m_taskFilter = nullptr;
    CConfigFilterWidget* m_configFilter = nullptr;
    CDeviceFilterWidget* m_deviceFilter = nullptr;
    QLabel* m_statusLabel = nullptr;
    LogDB::CLogsDataBase* m_logsDataBase = nullptr;
    std::shared_ptr<CVexLogs> m_logs;
    CWaitingPopUp* m_waitingPopUp = nullptr;
    std::atomic<bool> m_isAgentConnected{false};
    // While a period action moves a calendar's selection, the calendars' selection slots stand back.
    bool m_selectingForPeriod = false;
    // A clear request went out and neither its answer nor the end of the connection came yet.
    bool m_clearPending = false;

    // The model whose record search the busy popup waits for.
    QPointer<CDBTableModel> m_searchingModel;
    // The last count of the open batch.
    struct CountCache {
        int depth = 0;
        bool valid = false;
        QString sql;
        int count = 0;
    } m_countCache;
};

// The one window; set by its constructor, never cleared.
extern CMainWindow* g_mainwindow;
