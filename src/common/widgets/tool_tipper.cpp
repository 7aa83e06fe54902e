// The cut-cell tool tip filter.
#include "tool_tipper.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

// Reacts to tool-tip events alone: takes the view from the watched viewport's parent and the cell
// from the mouse position, then shows or hides the tip.
QToolTipper::QToolTipper(QObject* parent) : QObject(parent) {}

QToolTipper::~QToolTipper() = default;

bool QToolTipper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return false;
    }
    auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
    if (view == nullptr) {
        return false;
    }
    auto* helpEvent = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view->indexAt(helpEvent->pos());
    if (!index.isValid()) {
        return false;
    }
    const QString text = view->model()->data(index, Qt::DisplayRole).toString();
    const QRect cell = view->visualRect(index);
    // A cell 80 pixels wide with a hint of 120 counts as cut; equal widths do not.
    if (cell.width() < view->sizeHintForIndex(index).width()) {
        QToolTip::showText(helpEvent->globalPos(), text, view, cell);
    } else {
        // Empty text hides a tip left from another cell.
        QToolTip::showText(helpEvent->globalPos(), QString());
    }
    return true;
}
