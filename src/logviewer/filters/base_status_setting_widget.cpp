// The base status checklist widget.
#include "base_status_setting_widget.h"

#include "checklist.h"
#include "ui_base_status_setting_widget.h"

// Shows the status form and forwards its edits and its Remove button as signals.
CBaseStatusSettingWidget::CBaseStatusSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CBaseStatusSettingWidget) {
    m_ui->setupUi(this);
    // A braced list of plain boxes selects the QList overload of connectChecklist, which needs no
    // codes.
    connectChecklist(this, m_ui->m_cbbAction, {m_ui->m_cbSuccess, m_ui->m_cbFailure}, m_ui->m_tbRemove);
}

CBaseStatusSettingWidget::~CBaseStatusSettingWidget() = default;

void CBaseStatusSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CBaseStatusSettingWidget::slt_remove() {
    emit sig_remove(this);
}
