// The checklist row of the result of an antivirus action.
#include "antivirus_status_setting_widget.h"

#include "ui_antivirus_status_setting_widget.h"

// Ties the success and failure boxes to their status codes for the condition that CChecklistRow
// builds.
CAntivirusStatusSettingWidget::CAntivirusStatusSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAntivirusStatusSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CAntivirusStatusSettingWidget::~CAntivirusStatusSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enStatus>> CAntivirusStatusSettingWidget::terms() const {
    // With both boxes checked, "Equal" keeps only records with one of these two codes and "Not
    // Equal" only those with another code; with none checked there is no condition.
    return {
        {m_ui->m_cbSuccess, oldLogRecord::LogAvEvent::STATUS_SUCCESS},
        {m_ui->m_cbFailure, oldLogRecord::LogAvEvent::STATUS_FAILURE},
    };
}

bool CAntivirusStatusSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
