// CAlertFlagsSettingWidget: the checklist row of an alert's flag (Alerts.Flags), compared for equality, not by bits:
// "Equal" / "Not Equal" and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CAlertFlagsSettingWidget;

class CAlertFlagsSettingWidget : public QWidget,
                                 public CChecklistRow<CAlertFlagsSettingWidget, oldLogRecord::LogAlertBase::enFlags> {
    Q_OBJECT
public:
    explicit CAlertFlagsSettingWidget(QWidget* parent = nullptr);
    ~CAlertFlagsSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::LogAlertBase::enFlags> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CAlertFlagsSettingWidget, oldLogRecord::LogAlertBase::enFlags>;
    std::vector<ChecklistTerm<oldLogRecord::LogAlertBase::enFlags>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CAlertFlagsSettingWidget> m_ui;
};
