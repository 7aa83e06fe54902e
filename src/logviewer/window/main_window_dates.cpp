// CMainWindow's date filter: the period actions and the two calendars build g_dateFiltStr and push
// it to every open tab; the calendars mark the days that hold log records.
#include <QAction>
#include <QDateTime>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QStringList>
#include <QTabWidget>

#include "logdb/logs_database.h"
#include "logviewer/filters/alert_filter_widget.h"
#include "logviewer/filters/antivirus_filter_widget.h"
#include "logviewer/filters/config_filter_widget.h"
#include "logviewer/filters/device_filter_widget.h"
#include "logviewer/filters/task_filter_widget.h"
#include "logviewer/window/highlight_calendar_widget.h"
#include "logviewer/window/main_window.h"

// Keeps one shared date condition, g_dateFiltStr, and the two calendars in step with the period
// the user picks. A period action or a picked day writes the condition first and then calls
// refreshData, which has the panels of the open tabs filter again; painted period and check marks
// follow. While slt_today moves a calendar's selection, m_selectingForPeriod stops that move from
// being taken for a picked day. Separately, buildEventsDateList reads from the log file which days
// the calendars mark.
const QString g_dateFormat = QStringLiteral("MM/dd/yyyy");

// Both bounds are inclusive Unix seconds computed from local time, so the last day counts up to
// its final second. On a machine set to UTC, 5 March 2024 as both arguments gives BETWEEN
// 1709596800 AND 1709683199.
QString CMainWindow::dateRange(const QDate& first, const QDate& last) {
    const uint start = QDateTime(first, QTime(0, 0, 0), Qt::LocalTime).toTime_t();
    const uint end = QDateTime(last, QTime(23, 59, 59), Qt::LocalTime).toTime_t();
    return QStringLiteral(" LogDate BETWEEN %1 AND %2 ").arg(start).arg(end);
}

void CMainWindow::refreshData() {
    // The batch lives until the method returns, so it also covers the closing updateStatusBar.
    const CountBatch batch(*this);
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        const QString name = m_tabWidget->tabText(i);
        // A tab made without a log file has no panel.
        if (name == antivirusEventsStr() && m_avFilter) {
            m_avFilter->slt_filtChanged();
        } else if (name == alertsEventsStr() && m_alertFilter) {
            m_alertFilter->slt_filtChanged();
        } else if (name == tasksEventsStr() && m_taskFilter) {
            m_taskFilter->slt_filtChanged();
        } else if (name == configurationEventsStr() && m_configFilter) {
            m_configFilter->slt_filtChanged();
        } else if (name == deviceEventsStr() && m_deviceFilter) {
            m_deviceFilter->slt_filtChanged();
        }
    }
    updateStatusBar();
}

void CMainWindow::slt_refresh() {
    refreshData();
}

void CMainWindow::setHighlightMode(int mode) {
    for (CHighlightCalendarWidget* calendar : {m_currentCalendar, m_nextCalendar}) {
        calendar->m_highlightMode = mode;
        // The mode is a plain field, so the cells must be repainted here for the new marks to
        // show.
        calendar->updateCells();
    }
}

// Pass null to uncheck all four, as a day picked by hand does.
void CMainWindow::uncheckPeriodActions(QAction* except) {
    for (QAction* action : {m_todayAct, m_weekAct, m_monthAct, m_entirePeriodAct}) {
        if (action != except) {
            action->setChecked(false);
        }
    }
}

void CMainWindow::markEntirePeriod() {
    setHighlightMode(CHighlightCalendarWidget::NoPeriod);
    uncheckPeriodActions(m_entirePeriodAct);
    m_entirePeriodAct->setChecked(true);
}

void CMainWindow::slt_entirePeriod(bool isChecked) {
    // Clicking the checked action would leave no period chosen, so the check mark is put back and
    // the filter stays as it was.
    if (!isChecked) {
        m_entirePeriodAct->setChecked(true);
        return;
    }
    g_dateFiltStr.clear();
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::NoPeriod);
    uncheckPeriodActions(m_entirePeriodAct);
}

void CMainWindow::slt_today() {
    const QDate today = QDate::currentDate();
    if (!m_todayAct->isChecked()) {
        // Today triggered a second time: the entire period again.
        updateActionStates();
        return;
    }
    {
        // Today is marked in the calendar that shows its month; that calendar's selection slot must
        // not narrow the tabs to the selected day and take the period marks away.
        const QScopedValueRollback<bool> selecting(m_selectingForPeriod, true);
        const auto shows = [&today](const QCalendarWidget* calendar) {
            return calendar->yearShown() == today.year() && calendar->monthShown() == today.month();
        };
        // When neither calendar shows today's month, the first one takes the selection and turns
        // to that month.
        if (!shows(m_currentCalendar) && shows(m_nextCalendar)) {
            m_nextCalendar->setSelectedDate(today);
        } else {
            m_currentCalendar->setSelectedDate(today);
        }
    }
    g_dateFiltStr = dateRange(today, today);
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::NoPeriod);
    uncheckPeriodActions(m_todayAct);
}

void CMainWindow::slt_week() {
    const QDate today = QDate::currentDate();
    // Weeks start on Monday, which dayOfWeek counts as 1: on a Wednesday (3) the start is today
    // minus 2 days, on a Sunday (7) today minus 6.
    g_dateFiltStr = dateRange(today.addDays(1 - today.dayOfWeek()), today);
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::CurrentWeek);
    uncheckPeriodActions(m_weekAct);
    // A second click leaves the action unchecked; the week's range set above is then replaced by
    // the entire period here. With the action checked this call changes nothing.
    updateActionStates();
}

void CMainWindow::slt_month() {
    const QDate today = QDate::currentDate();
    g_dateFiltStr = dateRange(QDate(today.year(), today.month(), 1), today);
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::CurrentMonth);
    uncheckPeriodActions(m_monthAct);
    updateActionStates();
}

// The fallback when none of the three shorter periods is checked: it clears the date condition and
// refreshes the tabs, so it must run after the clicked action has its new check state.
void CMainWindow::updateActionStates() {
    if (!m_todayAct->isChecked() && !m_weekAct->isChecked() && !m_monthAct->isChecked()) {
        slt_entirePeriod(true);
        m_entirePeriodAct->setChecked(true);
    }
}

void CMainWindow::slt_currentDateSelectionChanged() {
    if (m_selectingForPeriod) {
        return;
    }
    const QDate selected = m_currentCalendar->selectedDate();
    g_dateFiltStr = dateRange(selected, selected);
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::NoPeriod);
    // A single picked day is none of the four periods, so Entire Period loses its check mark too.
    uncheckPeriodActions(nullptr);
}

void CMainWindow::slt_nextDateSelectionChanged() {
    if (m_selectingForPeriod) {
        return;
    }
    // This calendar compares text instead of seconds: %1 is the date and the percent sign after it
    // is the wildcard, so 5 March 2024 gives LIKE '03/05/2024%', a match on the start of the text.
    g_dateFiltStr =
        QStringLiteral(" FormatLogDate LIKE '%1%' ").arg(m_nextCalendar->selectedDate().toString(g_dateFormat));
    refreshData();
    setHighlightMode(CHighlightCalendarWidget::NoPeriod);
}

// Keeps the second calendar one month ahead, across the year's end too: December 2024 puts it on
// January 2025. Its own page slot then asks for the page already shown here, which emits no new
// signal, so the two do not chase each other.
void CMainWindow::slt_currentDatePageChanged(int year, int month) {
    if (month == 12) {
        m_nextCalendar->setCurrentPage(year + 1, 1);
    } else {
        m_nextCalendar->setCurrentPage(year, month + 1);
    }
}

void CMainWindow::slt_nextDatePageChanged(int year, int month) {
    if (month == 1) {
        m_currentCalendar->setCurrentPage(year - 1, 12);
    } else {
        m_currentCalendar->setCurrentPage(year, month - 1);
    }
}

QList<QDate> CMainWindow::buildEventsDateList() {
    QList<QDate> dates;
    if (!m_logsDataBase) {
        return dates;
    }
    QStringList days;
    for (const char* table : {"AvEvents", "Alerts", "Jobs", "ConfigChanges"}) {
        QSqlQuery query(*m_logsDataBase);
        // LogDate is turned into local days, the same days dateRange filters by. The strftime mask
        // must keep matching g_dateFormat, or the texts can't be parsed back into dates below.
        if (!query.exec(QStringLiteral("select distinct strftime('%m/%d/%Y', datetime([LogDate], 'unixepoch'), "
                                       "'localtime') from %1")
                            .arg(QLatin1String(table)))) {
            // A table that can't be queried adds no days; the remaining tables still do.
            continue;
        }
        while (query.next()) {
            days.append(query.value(0).toString());
        }
    }
    // The distinct in the query works within one table, so a day with both alerts and tasks would
    // otherwise appear twice.
    days.removeDuplicates();
    for (const QString& day : days) {
        dates.append(QDate::fromString(day, g_dateFormat));
    }
    return dates;
}

void CMainWindow::loadDataEventsToCalendar() {
    const QList<QDate> dates = buildEventsDateList();
    m_currentCalendar->setHighlightDates(dates);
    m_nextCalendar->setHighlightDates(dates);
}
