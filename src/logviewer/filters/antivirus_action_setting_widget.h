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

class CAntivirusActionSettingWidget
    : public QWidget,
      public CChecklistRow<CAntivirusActionSettingWidget, oldLogRecord::LogAvEvent::enAction> {
    Q_OBJECT
public:
    explicit CAntivirusActionSettingWidget(QWidget* parent = nullptr);
    ~CAntivirusActionSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogAvEvent::enAction> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CAntivirusActionSettingWidget, oldLogRecord::LogAvEvent::enAction>;
    std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enAction>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CAntivirusActionSettingWidget> m_ui;
};
