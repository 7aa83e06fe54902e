// CAntivirusStatusSettingWidget: the checklist row of the result of an antivirus action (AvEvents.Status): "Equal" /
// "Not Equal" and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CAntivirusStatusSettingWidget;

class CAntivirusStatusSettingWidget
    : public QWidget,
      public CChecklistRow<CAntivirusStatusSettingWidget, oldLogRecord::LogAvEvent::enStatus> {
    Q_OBJECT
public:
    explicit CAntivirusStatusSettingWidget(QWidget* parent = nullptr);
    ~CAntivirusStatusSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogAvEvent::enStatus> getStatusList() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CAntivirusStatusSettingWidget, oldLogRecord::LogAvEvent::enStatus>;
    std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enStatus>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CAntivirusStatusSettingWidget> m_ui;
};
