// CConfigModifierSettingWidget: the checklist row of who or what made a configuration change
// (ConfigChanges.ChangerType): "Equal" / "Not Equal" and one box per code.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class Ui_CConfigModifierSettingWidget;

class CConfigModifierSettingWidget
    : public QWidget,
      public CChecklistRow<CConfigModifierSettingWidget, oldLogRecord::enLogChangerType> {
    Q_OBJECT
public:
    explicit CConfigModifierSettingWidget(QWidget* parent = nullptr);
    ~CConfigModifierSettingWidget() override;

    // The codes of the checked boxes, in term order.
    QList<oldLogRecord::enLogChangerType> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CConfigModifierSettingWidget, oldLogRecord::enLogChangerType>;
    std::vector<ChecklistTerm<oldLogRecord::enLogChangerType>> terms() const;
    bool operatorIsEqual() const;

    std::unique_ptr<Ui_CConfigModifierSettingWidget> m_ui;
};
