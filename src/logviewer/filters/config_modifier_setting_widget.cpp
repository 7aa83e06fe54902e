// The checklist row of who or what made a configuration change.
#include "config_modifier_setting_widget.h"

#include "ui_config_modifier_setting_widget.h"

// Builds the row in two steps: setupUi creates the form's widgets, then their pointers go to
// connectChecklist, with terms() pairing each box with its changer code. The pairs hold borrowed
// pointers; the widgets stay owned by their Qt parents.
CConfigModifierSettingWidget::CConfigModifierSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CConfigModifierSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CConfigModifierSettingWidget::~CConfigModifierSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::enLogChangerType>> CConfigModifierSettingWidget::terms() const {
    return {
        {m_ui->m_cbUser, oldLogRecord::CHANGER_USER},
        {m_ui->m_cbAntivirus, oldLogRecord::CHANGER_ANTIVIRUS},
        {m_ui->m_cbFirewall, oldLogRecord::CHANGER_FIREWALL},
        {m_ui->m_cbContainment, oldLogRecord::CHANGER_CONTAINMENT},
        {m_ui->m_cbExecution, oldLogRecord::CHANGER_EXECUTION},
        {m_ui->m_cbAdministrator, oldLogRecord::CHANGER_ADMINISTRATOR},
    };
}

bool CConfigModifierSettingWidget::operatorIsEqual() const {
    // The displayed text decides, not the item's index, so the form's item has to read the same as
    // tr("Equal").
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
