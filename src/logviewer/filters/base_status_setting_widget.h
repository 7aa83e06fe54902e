// CBaseStatusSettingWidget: the status checklist form ("Success" / "Failure") as a widget of its
// own, wired like the status rows but with no codes and no condition. No panel creates it.
#pragma once

#include <QWidget>
#include <memory>

class Ui_CBaseStatusSettingWidget;

class CBaseStatusSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CBaseStatusSettingWidget(QWidget* parent = nullptr);
    ~CBaseStatusSettingWidget() override;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CBaseStatusSettingWidget> m_ui;
};
