// CTaskTypeSettingWidget: the checklist row of the kind of a task (Jobs.JobType): "Equal" / "Not Equal" and one box per
// code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CTaskTypeSettingWidget;

class CTaskTypeSettingWidget : public QWidget,
                               public CChecklistRow<CTaskTypeSettingWidget, oldLogRecord::enLogJobType> {
    Q_OBJECT
public:
    explicit CTaskTypeSettingWidget(QWidget* parent = nullptr);
    ~CTaskTypeSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::enLogJobType> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CTaskTypeSettingWidget, oldLogRecord::enLogJobType>;
    std::vector<ChecklistTerm<oldLogRecord::enLogJobType>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CTaskTypeSettingWidget> m_ui;
};
