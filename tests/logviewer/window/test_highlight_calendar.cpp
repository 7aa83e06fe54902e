// The event calendar: its cell geometry checked against Qt's own calendar model, and what its
// painting changes against a plain calendar.
#include <QTableView>
#include <QTest>

#include "logviewer/window/highlight_calendar_widget.h"
#include "window_test_support.h"

namespace {

// Looks the view up by the object name Qt gives it internally, which is not part of its public
// interface. findChild returns null if no such child exists, and the callers use the result
// unchecked, so a Qt that renamed the view would break these tests here.
QTableView* innerView(const QCalendarWidget& calendar) {
    return calendar.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
}

// Walks 3 first days, 2 week column settings, 2 day row settings and 14 months, 168 grids in all.
// In each one the cell reported for a date must hold that date's day number in Qt's own model,
// whose rows and columns also count the header row and the week column.
TEST(HighlightCalendar, CellForDateMatchesQtsOwnGridForEveryLayoutAndMonth) {
    const Qt::DayOfWeek firstDays[] = {Qt::Monday, Qt::Sunday, Qt::Wednesday};
    const QCalendarWidget::VerticalHeaderFormat weekColumns[] = {QCalendarWidget::NoVerticalHeader,
                                                                 QCalendarWidget::ISOWeekNumbers};
    const QCalendarWidget::HorizontalHeaderFormat dayRows[] = {QCalendarWidget::ShortDayNames,
                                                               QCalendarWidget::NoHorizontalHeader};
    CHighlightCalendarWidget calendar;
    QAbstractItemModel* model = innerView(calendar)->model();
    for (Qt::DayOfWeek firstDay : firstDays) {
        for (auto weekColumn : weekColumns) {
            for (auto dayRow : dayRows) {
                calendar.setFirstDayOfWeek(firstDay);
                calendar.setVerticalHeaderFormat(weekColumn);
                calendar.setHorizontalHeaderFormat(dayRow);
                // Fourteen months: the first of the month falls on every weekday, February included.
                for (int m = 0; m < 14; ++m) {
                    const QDate first = QDate(2024, 1, 1).addMonths(m);
                    calendar.setCurrentPage(first.year(), first.month());
                    SCOPED_TRACE(testing::Message()
                                 << first.toString(Qt::ISODate).toStdString() << " first day " << firstDay
                                 << " week column " << weekColumn << " day row " << dayRow);
                    int cells = 0;
                    // These 81 days are wider than the 42 cells of the grid, so each page is also
                    // asked about dates before and after it, which must report -1.
                    for (QDate d = first.addDays(-20); d <= first.addDays(60); d = d.addDays(1)) {
                        // Starting from 0 shows that a -1 was written by cellForDate and is not
                        // left over from before the call.
                        int row = 0;
                        int column = 0;
                        calendar.cellForDate(d, &row, &column);
                        if (row == -1 || column == -1) {
                            // A date off the grid must set both outputs to -1, never just one of
                            // them. gridDays() below relies on this when it asks for the row
                            // alone.
                            EXPECT_EQ(row, column);
                            continue;
                        }
                        ++cells;
                        EXPECT_EQ(model->index(row, column).data().toInt(), d.day())
                            << d.toString(Qt::ISODate).toStdString();
                    }
                    EXPECT_EQ(cells, 42);  // six weeks, every cell once
                }
            }
        }
    }
    // More than six weeks away, or no outputs at all.
    int row = 0;
    int column = 0;
    // The loop ended on February 2025, so 2030 is far outside the grid on show.
    calendar.cellForDate(QDate(2030, 1, 1), &row, &column);
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(-1, -1));
    calendar.cellForDate(QDate(2024, 1, 1), nullptr, nullptr);
}

TEST(HighlightCalendar, ColumnOfADayFollowsTheFirstDayOfWeekAndTheWeekColumn) {
    CHighlightCalendarWidget calendar;
    calendar.setFirstDayOfWeek(Qt::Sunday);
    calendar.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    EXPECT_EQ(calendar.columnForDayOfWeek(Qt::Sunday), 0);
    EXPECT_EQ(calendar.columnForDayOfWeek(Qt::Saturday), 6);
    // Qt::DayOfWeek runs from 1 for Monday to 7 for Sunday, so 0 and 8 are the nearest values
    // outside it.
    EXPECT_EQ(calendar.columnForDayOfWeek(static_cast<Qt::DayOfWeek>(0)), -1);
    EXPECT_EQ(calendar.columnForDayOfWeek(static_cast<Qt::DayOfWeek>(8)), -1);
    calendar.setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    // The week numbers take column 0 and push each day one to the right, so Sunday moves from 0 to
    // 1.
    EXPECT_EQ(calendar.columnForDayOfWeek(Qt::Sunday), 1);
    calendar.setCurrentPage(2024, 2);
    EXPECT_EQ(calendar.referenceDate(), QDate(2024, 2, 1));
}

// Renders a calendar on the current month with the same settings as the window's.
class CalendarPainting : public ::testing::Test {
protected:
    void SetUp() override {
        // Both calendars get the same settings and size, so a difference in pixels can come only
        // from how the cells are painted. The casts give the list one element type, without which
        // the loop could not deduce it.
        for (QCalendarWidget* c : {static_cast<QCalendarWidget*>(&m_plain), static_cast<QCalendarWidget*>(&m_ours)}) {
            c->setFirstDayOfWeek(Qt::Monday);
            c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
            c->resize(320, 240);
            // The same selection colours whether or not the calendar's window is the active one.
            QPalette palette = c->palette();
            // Only one of the two windows can be active at a time. Without copying the active
            // colours, the selected day could differ between them for that reason alone.
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = static_cast<QPalette::ColorRole>(role);
                palette.setColor(QPalette::Inactive, r, palette.color(QPalette::Active, r));
            }
            c->setPalette(palette);
            // Nor a focus frame on the active one's current day.
            for (QWidget* child : c->findChildren<QWidget*>()) {
                child->setFocusPolicy(Qt::NoFocus);
            }
            c->show();
        }
        // A fatal failure here keeps the test body from running, so no pixels are compared before
        // the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_ours));
    }
    // The pixels of the cell that shows `date`.
    QImage cell(QCalendarWidget& calendar, const QDate& date) const {
        // The position comes from m_ours even when the plain calendar is being drawn, since a
        // plain QCalendarWidget has no cellForDate. That works as long as both have the same
        // layout and show the same month. The date must be on the grid, because -1 would give an
        // invalid index and an empty rectangle.
        int row = -1;
        int column = -1;
        m_ours.cellForDate(date, &row, &column);
        QTableView* view = innerView(calendar);
        const QRect rect = view->visualRect(view->model()->index(row, column));
        // visualRect is relative to the view's viewport, while grab() draws the whole calendar
        // with its navigation bar and day names. The corner has to be mapped before the cell is
        // cut out.
        const QPoint origin = view->viewport()->mapTo(&calendar, rect.topLeft());
        return calendar.grab().toImage().copy(QRect(origin, rect.size()));
    }
    bool looksPlain(const QDate& date) { return cell(m_ours, date) == cell(m_plain, date); }
    // The days of the grid on show: the six weeks around the current month.
    std::vector<QDate> gridDays() const {
        std::vector<QDate> days;
        const QDate first(m_ours.yearShown(), m_ours.monthShown(), 1);
        // The 60 days tried here are more than the grid's 42 cells, and the check on row drops
        // those that are not on show.
        for (QDate d = first.addDays(-14); d <= first.addDays(45); d = d.addDays(1)) {
            int row = -1;
            m_ours.cellForDate(d, &row, nullptr);
            if (row != -1) {
                days.push_back(d);
            }
        }
        return days;
    }

    QCalendarWidget m_plain;
    CHighlightCalendarWidget m_ours;
};

TEST_F(CalendarPainting, ModeZeroWithoutDatesLooksLikeAPlainCalendar) {
    // This is the baseline for the tests below: with no dates and mode 0 the two images are
    // identical, so later differences come from the highlighting.
    EXPECT_EQ(m_ours.grab().toImage(), m_plain.grab().toImage());
}

TEST_F(CalendarPainting, OnlyHighlightedDaysChangeAndShowABoldNumber) {
    const QDate today = QDate::currentDate();
    // Three days towards the middle of the month keeps the marked day in the month on show and
    // apart from today, which is selected: the 16th gives the 13th, the 15th gives the 18th.
    const QDate marked = today.day() > 15 ? today.addDays(-3) : today.addDays(3);
    m_ours.setHighlightDates({marked});
    for (const QDate& d : gridDays()) {
        // Checks both directions: the marked day must differ from the plain calendar and the other
        // days of the grid must not.
        EXPECT_EQ(looksPlain(d), d != marked) << d.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(CalendarPainting, WeekAndMonthModesPaintTheirPeriodAsSelectedAndNothingElse) {
    const QDate today = QDate::currentDate();
    // The calendars start their weeks on Monday, so this week fills one row of the grid. It may
    // reach into a neighbouring month: for Friday 1 March 2024 it runs from 26 February to 3
    // March.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const std::pair<int, std::pair<QDate, QDate>> modes[] = {
        {1, {monday, monday.addDays(6)}},
        {2, {QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth())}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.first);
        m_ours.m_highlightMode = mode.first;
        // Assigning the mode field does not repaint anything by itself, so the cells are updated
        // explicitly before they are compared.
        m_ours.updateCells();
        // A new QCalendarWidget has the current date selected, so today's cell in the plain
        // calendar serves as the sample of the selected look.
        const QImage selected = cell(m_plain, today);  // the plain calendar's selected look
        for (const QDate& d : gridDays()) {
            // Both ends belong to the period. Grid days of the neighbouring months are tested as
            // well, so month mode must leave them plain.
            const bool inside = d >= mode.second.first && d <= mode.second.second;
            // Today is selected in both calendars anyway.
            if (d != today) {
                EXPECT_EQ(looksPlain(d), !inside) << d.toString(Qt::ISODate).toStdString();
            }
            if (inside) {
                // Painted as selected: the selected cell's background colour at its corner.
                EXPECT_EQ(cell(m_ours, d).pixel(1, 1), selected.pixel(1, 1)) << d.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

}  // namespace
