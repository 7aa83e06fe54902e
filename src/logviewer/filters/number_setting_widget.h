// CNumberSettingWidget: the condition row of an integer column, one of six comparisons with a
// whole number the user types.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Ui_CNumberSettingWidget;

class CNumberSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CNumberSettingWidget(QWidget* parent = nullptr);
    ~CNumberSettingWidget() override;

    void setTitle(const QString& title);
    // " ( <column> <op> <n> ) " with the integer the text reads as in the current locale or in the
    // 0x form; empty while the text is blank or not yet a whole number from -2147483648 to
    // 4294967295.
    QString getFiltStr(const QString& column) const;
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CNumberSettingWidget> m_ui;
};
