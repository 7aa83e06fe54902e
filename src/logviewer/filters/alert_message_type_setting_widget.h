// CAlertMessageTypeSettingWidget: the checklist row of the kind of an alert (Alerts.MessageType): "Equal" / "Not Equal"
// and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CAlertMessageTypeSettingWidget;

class CAlertMessageTypeSettingWidget : public QWidget,
                                       public CChecklistRow<CAlertMessageTypeSettingWidget, oldLogRecord::enAlertType> {
    Q_OBJECT
public:
    explicit CAlertMessageTypeSettingWidget(QWidget* parent = nullptr);
    ~CAlertMessageTypeSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::enAlertType> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CAlertMessageTypeSettingWidget, oldLogRecord::enAlertType>;
    std::vector<ChecklistTerm<oldLogRecord::enAlertType>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CAlertMessageTypeSettingWidget> m_ui;
};
