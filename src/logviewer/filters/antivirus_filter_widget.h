// CAntivirusFilterWidget: the advanced filter panel of the antivirus events tab (AvEvents table).
#pragma once

#include <QString>
#include <QWidget>

#include "filter_panel.h"

// The entries of the panel's field combo box; a kind's value is its entry's index.
enum EAntivirusFiltType {
    AV_FILT_ACTION,
    AV_FILT_LOCATION,
    AV_FILT_MALWARE_NAME,
    AV_FILT_STATUS,
};

class CAntivirusFilterWidget : public QWidget, public CFilterPanel<CAntivirusFilterWidget, EAntivirusFiltType> {
    Q_OBJECT
public:
    explicit CAntivirusFilterWidget(QWidget* parent = nullptr);
    ~CAntivirusFilterWidget() override;

signals:
    // A new WHERE fragment for the tab's table model.
    void sig_filtChanged(const QString& str);

public slots:
    void slt_add() { add(); }
    void slt_filtChanged() { filtChanged(); }
    void slt_remove(QWidget* widget) { remove(widget); }
};
