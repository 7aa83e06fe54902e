// The date filter on a generated log file in a zone with daylight saving: the fragment of each
// period and calendar pick, the check marks and highlight modes, the calendars' page link and the
// days marked as holding records.
#include <QSignalSpy>
#include <algorithm>
#include <set>

#include "window_test_support.h"

namespace {

using windowtest::GeneratedLog;
using windowtest::Window;

// Local midnight of a day, in seconds since the epoch.
qint64 midnight(const QDate& day) {
    // Qt::LocalTime makes the result depend on the zone the process runs in, so the same date
    // gives other seconds elsewhere. In Berlin 2024-03-31 gives 1711839600, which is 23:00 UTC on
    // the day before.
    return QDateTime(day, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

// Each test gets a fresh log of 400 rows whose antivirus events are moved to known times before a
// window is built on it. A test then works the calendars and period actions and compares four
// results: the global g_dateFiltStr, the check marks, the highlight modes and the record ids in
// the current tab's model. The global string outlives the window, so it is cleared both before and
// after a test.
class DateFilter : public ::testing::Test {
protected:
    void SetUp() override {
        g_dateFiltStr.clear();
        m_log = std::make_unique<GeneratedLog>(400);
        // Three antivirus events on the edges of the day the clocks go forward (a 23-hour day).
        const qint64 start = midnight(kShortDay);
        const qint64 next = midnight(kShortDay.addDays(1));
        // Nothing else on that day or the next: the other events move to a day of their own.
        windowtest::exec(*m_log, QStringLiteral("UPDATE AvEvents SET LogDate = %1").arg(midnight(QDate(2024, 5, 2))));
        // The bulk update above has no WHERE clause, so it has to run before the three events get
        // their own times or it would overwrite them. The ids are sorted, so m_edge is ascending
        // and its index matches the index in times below.
        m_edge = windowtest::ids(*m_log, QStringLiteral("SELECT Id FROM AvEvents ORDER BY Id LIMIT 3"));
        // In Berlin these are 1711839600, 1711922399 and 1711922400. A filter for the short day
        // must take the first two and leave out the third, which is already midnight of 1 April.
        const qint64 times[] = {start, next - 1, next};
        for (int i = 0; i < 3; ++i) {
            windowtest::exec(*m_log, QStringLiteral("UPDATE AvEvents SET LogDate = %1 WHERE Id = %2")
                                         .arg(times[i])
                                         .arg(m_edge[static_cast<size_t>(i)]));
        }
        m_window = std::make_unique<Window>(*m_log);
        m_window->window->jumpToTab(QStringLiteral("Antivirus Events"));
        m_window->window->jumpToTab(QStringLiteral("Tasks Launched"));
        // Two tabs are now open and Antivirus Events is current again. The other one lets a test
        // check that a filter reaches a tab that is not on show, while currentModel() answers for
        // the antivirus events.
        m_window->window->jumpToTab(QStringLiteral("Antivirus Events"));
    }
    // The filter is the process's own: later tests' new tabs would take it.
    void TearDown() override { g_dateFiltStr.clear(); }
    QAction* act(const char* text) const { return m_window->action(QLatin1String(text)); }
    // Today, Current Week, Current Month, Entire Period.
    std::vector<bool> checks() const {
        return {act("&Today")->isChecked(), act("&Current Week")->isChecked(), act("&Current Month")->isChecked(),
                act("&Entire Period")->isChecked()};
    }
    // The upper calendar's mode comes first, then the lower one's. The tests expect 1 for the
    // current week, 2 for the current month and 0 for Today, for the entire period and after a day
    // is picked.
    std::vector<int> modes() const {
        return {m_window->calendar(0)->m_highlightMode, m_window->calendar(1)->m_highlightMode};
    }
    std::vector<qulonglong> shownIds() const { return windowtest::allModelIds(m_window->currentModel()); }

    static const QDate kShortDay;
    // Declared before m_window so that the window is destroyed first: members go in reverse order,
    // and the log file has to outlast the window that reads it.
    std::unique_ptr<GeneratedLog> m_log;
    std::unique_ptr<Window> m_window;
    std::vector<qulonglong> m_edge;
};
// In Berlin the clocks jump from 02:00 to 03:00 on this day. The epoch numbers written out in the
// tests hold for that zone alone.
const QDate DateFilter::kShortDay(2024, 3, 31);

TEST_F(DateFilter, RangeBoundsAreLocalDayEdgesOnDaysOf23And25Hours) {
    // Berlin: 2024-03-31 00:00 CET and 23:59:59 CEST; 2024-10-27 00:00 CEST and 23:59:59 CET.
    const std::pair<QDate, QString> days[] = {
        {QDate(2024, 3, 31), QStringLiteral(" LogDate BETWEEN 1711839600 AND 1711922399 ")},
        {QDate(2024, 10, 27), QStringLiteral(" LogDate BETWEEN 1729980000 AND 1730069999 ")},
    };
    for (const auto& day : days) {
        // Selecting a new date emits the calendar's signal within this call, so the fragment can
        // be read on the next line without running an event loop. The bounds are inclusive:
        // 1711922399 - 1711839600 + 1 is 82800 seconds, or 23 hours, and the October pair spans
        // 90000, or 25 hours. Adding a fixed 86400 to midnight would be an hour off on both days.
        m_window->calendar(0)->setSelectedDate(day.first);
        EXPECT_EQ(g_dateFiltStr, day.second);
    }
}

TEST_F(DateFilter, UpperCalendarRangeAndLowerCalendarDayTextSelectTheSameRecords) {
    m_window->calendar(0)->setSelectedDate(kShortDay);
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, false}));
    const std::vector<qulonglong> byRange = shownIds();
    // The third edge event, one second after the range ends, must be missing here.
    EXPECT_EQ(byRange, (std::vector<qulonglong>{m_edge[0], m_edge[1]}));
    EXPECT_EQ(m_window->status(), QStringLiteral("Records: 2"));
    // Every open tab got the fragment, not only the current one.
    m_window->window->jumpToTab(QStringLiteral("Tasks Launched"));
    EXPECT_TRUE(m_window->currentModel()->filter().contains(QLatin1String("BETWEEN 1711839600 AND 1711922399")));
    m_window->window->jumpToTab(QStringLiteral("Antivirus Events"));

    act("&Current Week")->trigger();  // a mark that the lower calendar keeps
    // The lower calendar is turned to March 2024 before the day is picked, and the upper one
    // follows to February.
    m_window->calendar(1)->setCurrentPage(kShortDay.year(), kShortDay.month());
    m_window->calendar(1)->setSelectedDate(kShortDay);
    // The lower calendar matches the formatted date as text instead of comparing seconds. The
    // trailing % accepts whatever time of day follows, so the events at 00:00:00 and 23:59:59 both
    // match, as they did with the range.
    EXPECT_EQ(g_dateFiltStr, QStringLiteral(" FormatLogDate LIKE '03/31/2024%' "));
    EXPECT_EQ(shownIds(), byRange);
    EXPECT_EQ(m_window->status(), QStringLiteral("Records: 2"));
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false, false}));
    // The week's check mark survives the pick but its highlight does not: both calendars drop from
    // mode 1 to 0.
    EXPECT_EQ(modes(), (std::vector<int>{0, 0}));
}

TEST_F(DateFilter, PeriodActionsSetTheirRangeMarksAndHighlightModes) {
    const QDate today = QDate::currentDate();
    // The three periods share this upper bound. Week and month run up to the end of today, not to
    // the end of the period.
    const qint64 endOfToday = QDateTime(today, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
    struct Case {
        const char* action;
        QDate first;
        std::vector<bool> checks;
        std::vector<int> modes;
    };
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so 1 - dayOfWeek() steps back to Monday:
    // 2 days from a Wednesday, 6 from a Sunday. Today must stay the last case, because the code
    // after the loop triggers it again to uncheck it.
    const Case cases[] = {
        {"&Current Week", today.addDays(1 - today.dayOfWeek()), {false, true, false, false}, {1, 1}},
        {"&Current Month", QDate(today.year(), today.month(), 1), {false, false, true, false}, {2, 2}},
        {"&Today", today, {true, false, false, false}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        act(c.action)->trigger();
        EXPECT_EQ(g_dateFiltStr, QStringLiteral(" LogDate BETWEEN %1 AND %2 ").arg(midnight(c.first)).arg(endOfToday));
        EXPECT_EQ(checks(), c.checks);
        EXPECT_EQ(modes(), c.modes);
    }
    // Today a second time unchecks it, which ends in the entire period.
    act("&Today")->trigger();
    EXPECT_TRUE(g_dateFiltStr.isEmpty());
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(m_window->currentModel()->filter(), QString());
}

TEST_F(DateFilter, EntirePeriodWhileCheckedStaysCheckedAndReloadsNothing) {
    // A reload of the current tab would show up as a model reset, so a count of zero proves that
    // the rows were left alone.
    QSignalSpy resets(m_window->currentModel(), &QAbstractItemModel::modelReset);
    act("&Entire Period")->trigger();
    EXPECT_TRUE(act("&Entire Period")->isChecked());
    EXPECT_EQ(resets.count(), 0);

    // Going through another period first makes the next trigger a real change, which has to clear
    // the fragment and bring back the full record count.
    act("&Current Month")->trigger();
    act("&Entire Period")->trigger();
    EXPECT_TRUE(g_dateFiltStr.isEmpty());
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(modes(), (std::vector<int>{0, 0}));
    EXPECT_EQ(shownIds().size(), m_log->counts.avEvents);
}

TEST_F(DateFilter, TodayShowsTodaysRecordsWithTodayCheckedWhateverDayTheCalendarsShow) {
    const QDate today = QDate::currentDate();
    const qint64 noon = QDateTime(today, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch();
    // The first and third edge events move to noon today, well away from either midnight. The
    // second stays on the short day and must not be shown.
    windowtest::exec(*m_log, QStringLiteral("UPDATE AvEvents SET LogDate = %1 WHERE Id IN (%2, %3)")
                                 .arg(noon)
                                 .arg(m_edge[0])
                                 .arg(m_edge[2]));
    const std::vector<qulonglong> todays = {m_edge[0], m_edge[2]};
    // On the first of a month yesterday belongs to the previous month, so tomorrow is taken
    // instead: 1 May gives 2 May, 15 May gives 14 May.
    const QDate otherDayThisMonth = today.day() > 1 ? today.addDays(-1) : today.addDays(1);
    const QDate otherYear(today.year() - 2, 12, 21);
    for (const QDate& selected : {otherDayThisMonth, otherYear, today}) {
        SCOPED_TRACE(selected.toString().toStdString());
        // Today may still be checked from the previous round, and triggering it then would uncheck
        // it. The calendar pick below cannot be relied on to clear the mark, since selecting a day
        // that is already selected emits no signal.
        act("&Entire Period")->trigger();
        m_window->calendar(0)->setSelectedDate(selected);
        act("&Today")->trigger();
        EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, false}));
        EXPECT_EQ(g_dateFiltStr, QStringLiteral(" LogDate BETWEEN %1 AND %2 ")
                                     .arg(midnight(today))
                                     .arg(QDateTime(today, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch()));
        // Both events have the same LogDate, so the date does not settle their order. Sorting by
        // id matches todays, which is ascending like m_edge.
        std::vector<qulonglong> shown = shownIds();
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, todays);
        EXPECT_EQ(modes(), (std::vector<int>{0, 0}));
        // Today is the selected day, and the calendars still show consecutive months.
        const bool upper = m_window->calendar(0)->monthShown() == today.month();
        EXPECT_EQ(m_window->calendar(upper ? 0 : 1)->selectedDate(), today);
        // Year times 12 plus month numbers the months in one run, so the comparison also holds
        // across New Year: December 2024 is 24300 and January 2025 is 24301.
        EXPECT_EQ(m_window->calendar(0)->yearShown() * 12 + m_window->calendar(0)->monthShown() + 1,
                  m_window->calendar(1)->yearShown() * 12 + m_window->calendar(1)->monthShown());
    }
}

TEST_F(DateFilter, OpeningAnotherLogWithTodayCheckedShowsItWholeUnderEntirePeriod) {
    act("&Today")->trigger();
    ASSERT_EQ(checks(), (std::vector<bool>{true, false, false, false}));
    GeneratedLog other(120);
    ASSERT_TRUE(m_window->window->loadDatabase(QString::fromStdString(other.path())));
    m_window->window->updateViewsAfterReloadDB();
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(modes(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(g_dateFiltStr.isEmpty());
    // Had the filter for today survived the change of file, the count would be limited to today's
    // records instead of the new file's total.
    EXPECT_EQ(shownIds().size(), other.counts.avEvents);
}

TEST_F(DateFilter, TheTwoCalendarsAlwaysShowConsecutiveMonths) {
    CHighlightCalendarWidget* upper = m_window->calendar(0);
    CHighlightCalendarWidget* lower = m_window->calendar(1);
    // December makes the lower calendar roll over into the next year.
    upper->setCurrentPage(2024, 12);
    EXPECT_EQ(std::make_pair(lower->yearShown(), lower->monthShown()), std::make_pair(2025, 1));
    // The lower calendar already shows January 2025, and setting the same page again emits no
    // signal. Moving it to February first makes the step back to January a real page change, which
    // the upper calendar must follow into the previous year.
    lower->setCurrentPage(2025, 2);
    lower->setCurrentPage(2025, 1);
    EXPECT_EQ(std::make_pair(upper->yearShown(), upper->monthShown()), std::make_pair(2024, 12));
    upper->setCurrentPage(2025, 6);
    EXPECT_EQ(std::make_pair(lower->yearShown(), lower->monthShown()), std::make_pair(2025, 7));
}

TEST_F(DateFilter, EventDaysAreTheDistinctLocalDaysOfFourTablesWithoutDeviceEvents) {
    const QDate deviceOnly(2023, 6, 1);
    windowtest::exec(*m_log, QStringLiteral("UPDATE DeviceEvents SET LogDate = %1").arg(midnight(deviceOnly) + 60));
    // One second before the short day's local midnight is still the day before.
    windowtest::exec(*m_log, QStringLiteral("UPDATE Jobs SET LogDate = %1").arg(midnight(kShortDay) - 1));
    const QList<QDate> days = m_window->window->buildEventsDateList();
    EXPECT_FALSE(days.contains(deviceOnly));
    EXPECT_TRUE(days.contains(kShortDay));
    EXPECT_TRUE(days.contains(kShortDay.addDays(-1)));
    // The expected days are worked out from the raw times, with the set dropping repeats.
    // fromSecsSinceEpoch gives local time, which matters at the edges: the event at 1711922400
    // falls on 1 April in Berlin but still on 31 March in UTC.
    std::set<QDate> expected;
    for (const char* table : {"AvEvents", "Alerts", "Jobs", "ConfigChanges"}) {
        const QString sql = QStringLiteral("SELECT LogDate FROM %1").arg(QLatin1String(table));
        for (qulonglong t : windowtest::ids(*m_log, sql)) {
            expected.insert(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).date());
        }
    }
    EXPECT_EQ(static_cast<size_t>(days.size()), expected.size());  // no day twice
    EXPECT_EQ(std::set<QDate>(days.begin(), days.end()), expected);

    m_window->window->loadDataEventsToCalendar();
    EXPECT_EQ(m_window->calendar(0)->m_highlightDates, days);
    EXPECT_EQ(m_window->calendar(1)->m_highlightDates, days);
}

TEST(DateFilterWithoutLog, NoLogFileMarksNoDays) {
    // This test does without the fixture, so the window is built with no log behind it and the
    // list must come back empty.
    Window w;
    EXPECT_TRUE(w.window->buildEventsDateList().isEmpty());
}

}  // namespace
