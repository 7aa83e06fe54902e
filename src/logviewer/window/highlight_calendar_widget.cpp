// The calendar's cell painting and the cell geometry it needs to reach the inner view's model.
#include "highlight_calendar_widget.h"

#include <QAbstractItemModel>
#include <QItemDelegate>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace {
const int kGridRows = 6;
const int kDaysPerWeek = 7;
}  // namespace

CHighlightCalendarWidget::CHighlightCalendarWidget(QWidget* parent, const QList<QDate>& dates, int mode)
    : QCalendarWidget(parent), m_highlightDates(dates), m_highlightMode(mode) {}

CHighlightCalendarWidget::~CHighlightCalendarWidget() = default;

// The repaint runs even when the list is unchanged, so a caller may rely on it after any call.
void CHighlightCalendarWidget::setHighlightDates(const QList<QDate>& dates) {
    if (dates != m_highlightDates) {
        m_highlightDates = dates;
    }
    updateCells();
}

QTableView* CHighlightCalendarWidget::innerView() const {
    // The name is the one Qt gives the calendar's internal table. The result is null when no such
    // child is found, and paintCell tests for that.
    return findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
}

// Draws over a cell that is already painted and needs a non-null view for its font. The save and
// restore pair keeps the bold font from leaking into the cells painted next.
void CHighlightCalendarWidget::paintBoldNumber(QPainter* painter, const QRect& rect, const QDate& date,
                                               const QTableView* view) const {
    painter->save();
    QFont font = view->font();
    font.setWeight(75);
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, QStringLiteral("%1").arg(date.day()));
    painter->restore();
}

void CHighlightCalendarWidget::paintCell(QPainter* painter, const QRect& rect, const QDate& date) const {
    QTableView* view = innerView();
    const bool highlighted = m_highlightDates.contains(date);
    if (m_highlightMode == NoPeriod) {
        QCalendarWidget::paintCell(painter, rect, date);
        if (highlighted && view) {
            paintBoldNumber(painter, rect, date, view);
        }
        return;
    }
    // An unknown mode gets Qt's plain painting, without bold numbers.
    if (m_highlightMode != CurrentWeek && m_highlightMode != CurrentMonth) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    const QDate today = QDate::currentDate();
    QDate first;
    QDate last;
    if (m_highlightMode == CurrentWeek) {
        // The week runs from Monday to Sunday whatever firstDayOfWeek() says. On a Wednesday (day
        // 3) first is two days back and last is four days ahead.
        first = today.addDays(1 - today.dayOfWeek());
        last = today.addDays(7 - today.dayOfWeek());
    } else {
        first = QDate(today.year(), today.month(), 1);
        last = QDate(today.year(), today.month(), today.daysInMonth());
    }
    if (date < first || date > last) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    // Selected painting needs the view, its item delegate and its model; if one is absent, the
    // cell falls back to Qt's own painting.
    auto* delegate = view ? qobject_cast<QItemDelegate*>(view->itemDelegate()) : nullptr;
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!delegate || !model) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    int row = -1;
    int column = -1;
    cellForDate(date, &row, &column);
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state |= QStyle::State_Enabled | QStyle::State_Selected;
    option.showDecorationSelected = true;
    // Qt's calendar delegate paints a day cell by calling paintCell again: the item delegate's own
    // painting draws the cell with the selected look without coming back here.
    delegate->QItemDelegate::paint(painter, option, model->index(row, column));
    // The bold number comes last because the delegate's painting covers the cell.
    if (highlighted) {
        paintBoldNumber(painter, rect, date, view);
    }
}

int CHighlightCalendarWidget::columnForDayOfWeek(Qt::DayOfWeek day) const {
    if (day < Qt::Monday || day > Qt::Sunday) {
        return -1;
    }
    // With Sunday (7) as first day, Monday gives 1 - 7 = -6, which wraps to column 1; a
    // week-number column then shifts it to 2.
    int column = static_cast<int>(day) - static_cast<int>(firstDayOfWeek());
    if (column < 0) {
        column += kDaysPerWeek;
    }
    if (verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers) {
        column += 1;
    }
    return column;
}

// Steps back from the date's weekday to that of the 1st; adding 8 keeps the sum positive before
// the modulo. For Thursday the 10th with Monday first: (3 - 3 + 8) % 7 = 1, a Tuesday.
int CHighlightCalendarWidget::columnForFirstOfMonth(const QDate& date) const {
    return (columnForDayOfWeek(static_cast<Qt::DayOfWeek>(date.dayOfWeek())) - (date.day() % kDaysPerWeek) + 8) %
           kDaysPerWeek;
}

QDate CHighlightCalendarWidget::referenceDate() const {
    for (int day = 1; day <= 31; ++day) {
        const QDate date(yearShown(), monthShown(), day);
        if (date.isValid()) {
            return date;
        }
    }
    return QDate();
}

void CHighlightCalendarWidget::cellForDate(const QDate& date, int* row, int* column) const {
    // Either output may be null, and the other is still filled.
    if (!row && !column) {
        return;
    }
    if (row) {
        *row = -1;
    }
    if (column) {
        *column = -1;
    }
    const QDate reference = referenceDate();
    if (!reference.isValid()) {
        return;
    }
    const int weekColumn = verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers ? 1 : 0;
    const int firstColumn = columnForFirstOfMonth(reference);
    // n counts cells from the row holding the 1st. If the 1st is a Wednesday, weeks start on
    // Monday and no week numbers show, the 15th gives 14 + 1 + 2 - 0 - 1 = 16: row 2, column 2
    // before the header row is added.
    const qint64 n = reference.daysTo(date) + reference.day() + firstColumn - weekColumn - 1;
    qint64 c = n % kDaysPerWeek;
    qint64 r = n / kDaysPerWeek;
    // C++ division rounds toward zero, so days before that row need correcting: n = -1 becomes
    // column 6 of the row above.
    if (c < 0) {
        c += kDaysPerWeek;
        r -= 1;
    }
    // When the 1st falls in the first day column, the grid leaves a full row above it for the
    // previous month, so the rows move down by one.
    if (firstColumn - weekColumn < 1) {
        r += 1;
    }
    // Returning before the outputs are written leaves both at -1.
    if (r < 0 || r > kGridRows - 1) {
        return;
    }
    if (row) {
        *row = static_cast<int>(r) + (horizontalHeaderFormat() != QCalendarWidget::NoHorizontalHeader ? 1 : 0);
    }
    if (column) {
        *column = static_cast<int>(c) + weekColumn;
    }
}
