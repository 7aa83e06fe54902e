// CFirewallIPSettingWidget: the condition row of an IPv4 address column ("Equal" / "Not Equal" an
// address). No panel offers it yet; it is ready for one that filters such a column.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Ui_CFirewallIPSettingWidget;

class CFirewallIPSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CFirewallIPSettingWidget(QWidget* parent = nullptr);
    ~CFirewallIPSettingWidget() override;

    void setTitle(const QString& title);
    // " ( <column> = <n> ) " or " NOT ( <column> = <n> ) ", n the address as a signed 32-bit integer
    // with its first byte least significant; empty while the text is blank or not an address.
    QString getFiltStr(const QString& column) const;
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CFirewallIPSettingWidget> m_ui;
};
