// The checklist row of the kind of a task.
#include "task_type_setting_widget.h"

#include "ui_task_type_setting_widget.h"

CTaskTypeSettingWidget::CTaskTypeSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CTaskTypeSettingWidget) {
    m_ui->setupUi(this);
    // Must follow setupUi, which creates the check boxes whose pointers terms() copies.
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CTaskTypeSettingWidget::~CTaskTypeSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::enLogJobType>> CTaskTypeSettingWidget::terms() const {
    return {
        {m_ui->m_cbUpdate, oldLogRecord::JOB_UPDATE},
        {m_ui->m_cbClean, oldLogRecord::JOB_CLEAN},
        {m_ui->m_cbUpgrade, oldLogRecord::JOB_UPGRADE},
        {m_ui->m_cbScan, oldLogRecord::JOB_SCAN},
    };
}

// Compares the displayed text, so the combo box entry and tr("Equal") must translate alike; any
// other text counts as "Not Equal".
bool CTaskTypeSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
