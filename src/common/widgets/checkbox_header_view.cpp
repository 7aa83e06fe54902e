// The check-box header.
#include "checkbox_header_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {
// Paints a check box over one header section and toggles it when that section is pressed.
// Painting, pressing and the slot share m_checked; a user's press is announced by signals, while a
// change through the slot only repaints.
const int kCheckBoxSize = 15;
const int kCheckBoxLeft = 10;
const int kCheckBoxTop = 5;
}  // namespace

CCheckBoxHeaderView::CCheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent, int checkBoxColumn)
    : QHeaderView(orientation, parent), m_checkBoxColumn(checkBoxColumn) {}

CCheckBoxHeaderView::~CCheckBoxHeaderView() = default;

void CCheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    // Undoes painter changes made by the base drawing before the box is drawn on top.
    painter->restore();
    if (logicalIndex != m_checkBoxColumn) {
        return;
    }
    int left = kCheckBoxLeft;
    for (int section = 0; section < m_checkBoxColumn; ++section) {
        left += sectionSize(section);
    }
    QStyleOptionButton option;
    // Subtracting offset() turns the content position into a viewport one: for column 2 after
    // widths 100 and 80, scrolled by 30, x is 10 + 180 - 30 = 160.
    option.rect = QRect(left - offset(), kCheckBoxTop, kCheckBoxSize, kCheckBoxSize);
    option.state = QStyle::State_Enabled | (m_checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawControl(QStyle::CE_CheckBox, &option, painter);
}

void CCheckBoxHeaderView::mousePressEvent(QMouseEvent* event) {
    // A visual index against the logical column, as the header has always compared them.
    if (visualIndexAt(qRound(event->localPos().x())) != m_checkBoxColumn) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    // Flipped before the signals, so slots reading isChecked() see the new state. The base handler
    // is skipped here, hence sectionClicked is emitted by hand.
    m_checked = !m_checked;
    const QPoint position = event->pos();
    const int section = logicalIndexAt(orientation() == Qt::Horizontal ? position.x() : position.y());
    emit sectionClicked(section);
    updateSection(section);
    emit sig_clickedOnCheckboxColumn();
}

void CCheckBoxHeaderView::slt_setCheckStat(bool checkFlag) {
    m_checked = checkFlag;
    updateSection(m_checkBoxColumn);
}
