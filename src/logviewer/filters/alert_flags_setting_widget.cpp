// The checklist row of an alert's flag.
#include "alert_flags_setting_widget.h"

#include "ui_alert_flags_setting_widget.h"

// Maps the alert flag check boxes to codes, from which CChecklistRow builds the condition on the
// column.
CAlertFlagsSettingWidget::CAlertFlagsSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAlertFlagsSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CAlertFlagsSettingWidget::~CAlertFlagsSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogAlertBase::enFlags>> CAlertFlagsSettingWidget::terms() const {
    // Each code is matched as a whole value: with only Remember and Submit checked, a record
    // holding the two added together equals neither term, so "Equal" misses it and "Not Equal"
    // keeps it.
    return {
        {m_ui->m_cbRemember, oldLogRecord::LogAlertBase::FLAG_REMEMBER},
        {m_ui->m_cbSubmit, oldLogRecord::LogAlertBase::FLAG_SUBMIT},
        {m_ui->m_cbRestore, oldLogRecord::LogAlertBase::FLAG_RESTORE},
        {m_ui->m_cbTrusted, oldLogRecord::LogAlertBase::FLAG_TRUSTED},
    };
}

bool CAlertFlagsSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
