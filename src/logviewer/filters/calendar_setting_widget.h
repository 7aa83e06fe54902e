// CCalendarSettingWidget: the condition row of a Unix-time column, comparing the local calendar
// day of the column's time with a chosen date. It imposes nothing until the user first changes it.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Ui_CCalendarSettingWidget;

class CCalendarSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CCalendarSettingWidget(QWidget* parent = nullptr);
    ~CCalendarSettingWidget() override;

    void setTitle(const QString& title);
    // The day comparison on `column`, or empty while the row has not been changed.
    QString getFiltStr(const QString& column) const;
    // Whether the row has been changed.
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    // Marks the row changed, then signals.
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CCalendarSettingWidget> m_ui;
    bool m_changed = false;  // set by the first change of the date or operator, never reset
};
