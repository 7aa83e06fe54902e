// The checklist row of an antivirus action.
#include "antivirus_action_setting_widget.h"

#include "ui_antivirus_action_setting_widget.h"

// Pairs the antivirus action check boxes with their codes, which CChecklistRow turns into a
// condition, while edits are passed on as sig_filtChanged.
CAntivirusActionSettingWidget::CAntivirusActionSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAntivirusActionSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CAntivirusActionSettingWidget::~CAntivirusActionSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enAction>> CAntivirusActionSettingWidget::terms() const {
    // List order, not click order, sets the order of the terms: Ask checked before Quarantine
    // still gives Quarantine first. A box left out here would neither signal a change nor add a
    // term.
    return {
        {m_ui->m_cbQuarantine, oldLogRecord::LogAvEvent::ACTION_QUARANTINE},
        {m_ui->m_cbIgnore, oldLogRecord::LogAvEvent::ACTION_IGNORE},
        {m_ui->m_cbAsk, oldLogRecord::LogAvEvent::ACTION_ASK},
        {m_ui->m_cbRemove, oldLogRecord::LogAvEvent::ACTION_REMOVE},
        {m_ui->m_cbDetect, oldLogRecord::LogAvEvent::ACTION_DETECT},
        {m_ui->m_cbRestore, oldLogRecord::LogAvEvent::ACTION_RESTORE},
    };
}

bool CAntivirusActionSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
