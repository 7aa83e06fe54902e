// The checklist row of who or what made a configuration change.
#include "config_modifier_setting_widget.h"

#include "ui_config_modifier_setting_widget.h"

CConfigModifierSettingWidget::CConfigModifierSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CConfigModifierSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CConfigModifierSettingWidget::~CConfigModifierSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::enLogChangerType>> CConfigModifierSettingWidget::terms() const {
    return {
        {m_ui->m_cbUser, oldLogRecord::CHANGER_USER},           {m_ui->m_cbAuto, oldLogRecord::CHANGER_AUTO},
        {m_ui->m_cbAntivirus, oldLogRecord::CHANGER_ANTIVIRUS}, {m_ui->m_cbFirewall, oldLogRecord::CHANGER_FIREWALL},
        {m_ui->m_cbVorpane, oldLogRecord::CHANGER_VORPANE},     {m_ui->m_cbBO, oldLogRecord::CHANGER_BO},
        {m_ui->m_cbExecution, oldLogRecord::CHANGER_EXECUTION},
    };
}

bool CConfigModifierSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
