// QToolTipper: shows a table cell's full text as a tool tip, only when the cell cuts it.
#pragma once

#include <QObject>

// Install on an item view's viewport, with the view (or anything that outlives it) as parent.
// It consumes every tool-tip event over a valid cell, so the view's own cell tips never show.
class QToolTipper : public QObject {
    Q_OBJECT
public:
    explicit QToolTipper(QObject* parent);
    ~QToolTipper() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
