// The checklist row of the result of an antivirus action.
#include "antivirus_status_setting_widget.h"

#include "ui_antivirus_status_setting_widget.h"

CAntivirusStatusSettingWidget::CAntivirusStatusSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAntivirusStatusSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

CAntivirusStatusSettingWidget::~CAntivirusStatusSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogAvEvent::enStatus>> CAntivirusStatusSettingWidget::terms() const {
    return {
        {m_ui->m_cbSuccess, oldLogRecord::LogAvEvent::STATUS_SUCCESS},
        {m_ui->m_cbFailure, oldLogRecord::LogAvEvent::STATUS_FAILURE},
    };
}

QList<oldLogRecord::LogAvEvent::enStatus> CAntivirusStatusSettingWidget::getStatusList() const {
    return checkedCodes(terms());
}

QString CAntivirusStatusSettingWidget::getFiltStr(const QString& column) const {
    return checklistCondition(getStatusList(), m_ui->m_cbbAction->currentText() == tr("Equal"), column);
}

bool CAntivirusStatusSettingWidget::needRefreshWhenDeleted() const {
    return !getStatusList().isEmpty();
}

void CAntivirusStatusSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CAntivirusStatusSettingWidget::slt_remove() {
    emit sig_remove(this);
}
