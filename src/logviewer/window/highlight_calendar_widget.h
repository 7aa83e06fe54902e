// CHighlightCalendarWidget: the Date Filter dock's calendar. Days with log records show a bold
// number; the current week or month can be painted with the look of selected cells.
#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QList>

class QTableView;

class CHighlightCalendarWidget : public QCalendarWidget {
    Q_OBJECT
public:
    // What m_highlightMode paints as selected; other values paint nothing.
    enum HighlightMode { NoPeriod = 0, CurrentWeek = 1, CurrentMonth = 2 };

    explicit CHighlightCalendarWidget(QWidget* parent = nullptr, const QList<QDate>& dates = QList<QDate>(),
                                      int mode = NoPeriod);
    ~CHighlightCalendarWidget() override;

    void setHighlightDates(const QList<QDate>& dates);
    // Repaints every cell; public so that the window can repaint after changing the mode.
    using QCalendarWidget::updateCells;

    // The day grid's row and column of `date` in the shown month, as the calendar's own model
    // places it (header row and week-number column included); -1 when the grid does not show it.
    void cellForDate(const QDate& date, int* row, int* column) const;
    int columnForDayOfWeek(Qt::DayOfWeek day) const;
    int columnForFirstOfMonth(const QDate& date) const;
    // The first valid day of the shown month; invalid when there is none.
    QDate referenceDate() const;

    // Days with records; set through setHighlightDates.
    QList<QDate> m_highlightDates;
    // Set directly by the window, which then calls updateCells().
    int m_highlightMode = NoPeriod;

protected:
    void paintCell(QPainter* painter, const QRect& rect, const QDate& date) const override;

private:
    QTableView* innerView() const;
    void paintBoldNumber(QPainter* painter, const QRect& rect, const QDate& date, const QTableView* view) const;
};
