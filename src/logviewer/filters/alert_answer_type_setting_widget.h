// CAlertAnswerTypeSettingWidget: the checklist row of the user's answer to an alert (Alerts.Answer): "Equal" / "Not
// Equal" and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CAlertAnswerTypeSettingWidget;

class CAlertAnswerTypeSettingWidget
    : public QWidget,
      public CChecklistRow<CAlertAnswerTypeSettingWidget, oldLogRecord::LogAlertBase::enAnswer> {
    Q_OBJECT
public:
    explicit CAlertAnswerTypeSettingWidget(QWidget* parent = nullptr);
    ~CAlertAnswerTypeSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogAlertBase::enAnswer> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CAlertAnswerTypeSettingWidget, oldLogRecord::LogAlertBase::enAnswer>;
    std::vector<ChecklistTerm<oldLogRecord::LogAlertBase::enAnswer>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CAlertAnswerTypeSettingWidget> m_ui;
};
