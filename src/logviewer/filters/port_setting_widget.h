// CPortSettingWidget: the condition row of a port column, one of six comparisons with a number.
// No panel offers it yet; it is ready for one that filters such a column.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Ui_CPortSettingWidget;

class CPortSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CPortSettingWidget(QWidget* parent = nullptr);
    ~CPortSettingWidget() override;

    void setTitle(const QString& title);
    // " ( <column> <op> <n> ) ", or empty while the text is blank or not a base-10 integer.
    QString getFiltStr(const QString& column) const;
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CPortSettingWidget> m_ui;
};
