// CAlertFilterWidget: the advanced filter panel of the alerts tab (Alerts table).
#pragma once

#include <QString>
#include <QWidget>

#include "filter_panel.h"

// The entries of the panel's field combo box; a kind's value is its entry's index.
enum EAlertFiltType {
    ALERT_FILT_ADVICE,
    ALERT_FILT_ANSWER,
    ALERT_FILT_ANSWERED,
    ALERT_FILT_DESCRIPTION,
    ALERT_FILT_FLAGS,
    ALERT_FILT_TREAT_AS,
    ALERT_FILT_TYPE,
};

class CAlertFilterWidget : public QWidget, public CFilterPanel<CAlertFilterWidget, EAlertFiltType> {
    Q_OBJECT
public:
    explicit CAlertFilterWidget(QWidget* parent = nullptr);
    ~CAlertFilterWidget() override;

signals:
    // A new WHERE fragment for the tab's table model.
    void sig_filtChanged(const QString& str);

public slots:
    void slt_add() { add(); }
    void slt_filtChanged() { filtChanged(); }
    void slt_remove(QWidget* widget) { remove(widget); }
};
