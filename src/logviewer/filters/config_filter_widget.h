// CConfigFilterWidget: the advanced filter panel of the configuration changes tab (ConfigChanges table).
#pragma once

#include <QString>
#include <QWidget>

#include "filter_panel.h"

// The entries of the panel's field combo box; a kind's value is its entry's index.
enum EConfigFiltType {
    CONFIG_FILT_ACTION,
    CONFIG_FILT_STATUS,
    CONFIG_FILT_MODIFIER,
    CONFIG_FILT_NAME,
    CONFIG_FILT_OBJECT,
};

class CConfigFilterWidget : public QWidget, public CFilterPanel<CConfigFilterWidget, EConfigFiltType> {
    Q_OBJECT
public:
    explicit CConfigFilterWidget(QWidget* parent = nullptr);
    ~CConfigFilterWidget() override;

signals:
    // A new WHERE fragment for the tab's table model.
    void sig_filtChanged(const QString& str);

public slots:
    void slt_add() { add(); }
    void slt_filtChanged() { filtChanged(); }
    void slt_remove(QWidget* widget) { remove(widget); }
};
