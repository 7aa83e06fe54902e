// CConfigStatusSettingWidget: the checklist row of the result of a configuration change: "Equal" / "Not Equal" and one
// box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CBaseStatusSettingWidget;

class CConfigStatusSettingWidget
    : public QWidget,
      public CChecklistRow<CConfigStatusSettingWidget, oldLogRecord::LogChangedBase::enStatus> {
    Q_OBJECT
public:
    explicit CConfigStatusSettingWidget(QWidget* parent = nullptr);
    ~CConfigStatusSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogChangedBase::enStatus> getStatusList() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CConfigStatusSettingWidget, oldLogRecord::LogChangedBase::enStatus>;
    std::vector<ChecklistTerm<oldLogRecord::LogChangedBase::enStatus>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CBaseStatusSettingWidget> m_ui;
};
