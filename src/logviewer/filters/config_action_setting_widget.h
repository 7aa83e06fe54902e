// CConfigActionSettingWidget: the checklist row of the kind of a configuration change (ConfigChanges.Action): "Equal" /
// "Not Equal" and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CConfigActionSettingWidget;

class CConfigActionSettingWidget : public QWidget,
                                   public CChecklistRow<CConfigActionSettingWidget, oldLogRecord::enLogChangeAction> {
    Q_OBJECT
public:
    explicit CConfigActionSettingWidget(QWidget* parent = nullptr);
    ~CConfigActionSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::enLogChangeAction> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CConfigActionSettingWidget, oldLogRecord::enLogChangeAction>;
    std::vector<ChecklistTerm<oldLogRecord::enLogChangeAction>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CConfigActionSettingWidget> m_ui;
};
