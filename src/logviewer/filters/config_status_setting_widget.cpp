// The checklist row of the result of a configuration change.
#include "config_status_setting_widget.h"

#include <QCoreApplication>

#include "ui_base_status_setting_widget.h"

CConfigStatusSettingWidget::CConfigStatusSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CBaseStatusSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CConfigStatusSettingWidget::~CConfigStatusSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogChangedBase::enStatus>> CConfigStatusSettingWidget::terms() const {
    return {
        {m_ui->m_cbSuccess, oldLogRecord::LogChangedBase::STATUS_SUCCESS},
        {m_ui->m_cbFailure, oldLogRecord::LogChangedBase::STATUS_FAILURE},
    };
}

bool CConfigStatusSettingWidget::operatorIsEqual() const {
    // The form is the base status form: its texts, the operator's included, are in that context.
    return m_ui->m_cbbAction->currentText() == QCoreApplication::translate("CBaseStatusSettingWidget", "Equal");
}
