// CAntivirusActionSettingWidget: the checklist row of an antivirus action (AvEvents.Action): "Equal" / "Not Equal" and
// one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CAntivirusActionSettingWidget;

class CAntivirusActionSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CAntivirusActionSettingWidget(QWidget* parent = nullptr);
    ~CAntivirusActionSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogAvEvent::enAction> getSelectedActions() const;
    // " ( col = a OR col = b ) ", or " NOT ( ... ) " under "Not Equal"; empty while nothing is checked.
    QString getFiltStr(const QString& column) const;
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enAction>> terms() const;

    std::unique_ptr<Ui_CAntivirusActionSettingWidget> m_ui;
};
