// CDeviceFilterWidget: the advanced filter panel of the device control events tab (DeviceEvents table).
#pragma once

#include <QString>
#include <QWidget>

#include "filter_panel.h"

// The entries of the panel's field combo box; a kind's value is its entry's index.
enum EDeviceFiltType {
    DEVICE_FILT_NAME,
    DEVICE_FILT_IDENTIFIER,
    DEVICE_FILT_STATE,
};

class CDeviceFilterWidget : public QWidget, public CFilterPanel<CDeviceFilterWidget, EDeviceFiltType> {
    Q_OBJECT
public:
    explicit CDeviceFilterWidget(QWidget* parent = nullptr);
    ~CDeviceFilterWidget() override;

signals:
    // A new WHERE fragment for the tab's table model.
    void sig_filtChanged(const QString& str);

public slots:
    void slt_add() { add(); }
    void slt_filtChanged() { filtChanged(); }
    void slt_remove(QWidget* widget) { remove(widget); }
};
