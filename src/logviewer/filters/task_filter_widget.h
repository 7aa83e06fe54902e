// CTaskFilterWidget: the advanced filter panel of the tasks tab (Jobs table).
#pragma once

#include <QString>
#include <QWidget>

#include "filter_panel.h"

// The entries of the panel's field combo box; a kind's value is its entry's index.
enum ETaskFiltType {
    TASK_FILT_CODE,
    TASK_FILT_COMPLETED,
    TASK_FILT_PARAMETER,
    TASK_FILT_TYPE,
};

class CTaskFilterWidget : public QWidget, public CFilterPanel<CTaskFilterWidget, ETaskFiltType> {
    Q_OBJECT
public:
    explicit CTaskFilterWidget(QWidget* parent = nullptr);
    ~CTaskFilterWidget() override;

signals:
    // A new WHERE fragment for the tab's table model.
    void sig_filtChanged(const QString& str);

public slots:
    void slt_add() { add(); }
    void slt_filtChanged() { filtChanged(); }
    void slt_remove(QWidget* widget) { remove(widget); }
};
