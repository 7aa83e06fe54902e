// The checklist row of the kind of an alert.
#include "alert_message_type_setting_widget.h"

#include "ui_alert_message_type_setting_widget.h"

// Offers the alert kinds as check boxes whose codes CChecklistRow joins into one condition on the
// column.
CAlertMessageTypeSettingWidget::CAlertMessageTypeSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAlertMessageTypeSettingWidget) {
    m_ui->setupUi(this);
    // The operator is connected too, so changing it signals even with no box checked, although
    // getFiltStr then still gives an empty string.
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CAlertMessageTypeSettingWidget::~CAlertMessageTypeSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::enAlertType>> CAlertMessageTypeSettingWidget::terms() const {
    return {
        {m_ui->m_cbAntivirus, oldLogRecord::ALERT_ANTIVIRUS},
        {m_ui->m_cbVorpane, oldLogRecord::ALERT_VORPANE},
        {m_ui->m_cbExecution, oldLogRecord::ALERT_EXECUTION},
        {m_ui->m_cbFirewall, oldLogRecord::ALERT_FIREWALL},
        {m_ui->m_cbBO, oldLogRecord::ALERT_BO},
        {m_ui->m_cbSandbox, oldLogRecord::ALERT_SANDBOX},
    };
}

// Read from the combo box for each condition, so no copy of the operator has to be kept in step.
bool CAlertMessageTypeSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
