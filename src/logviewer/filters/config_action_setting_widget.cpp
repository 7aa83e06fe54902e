// The checklist row of the kind of a configuration change.
#include "config_action_setting_widget.h"

#include "ui_config_action_setting_widget.h"

// Turns a Designer form into a filter row: setupUi creates the widgets, then connectChecklist
// receives the operator box, the box-to-code pairs of terms() and the remove button. terms() reads
// pointers that setupUi fills, so setupUi comes first.
CConfigActionSettingWidget::CConfigActionSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CConfigActionSettingWidget) {
    m_ui->setupUi(this);
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

// Defined here because unique_ptr needs the complete Ui class to delete it.
CConfigActionSettingWidget::~CConfigActionSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::enLogChangeAction>> CConfigActionSettingWidget::terms() const {
    return {
        {m_ui->m_cbAdded, oldLogRecord::CHANGE_ADDED},
        {m_ui->m_cbChanged, oldLogRecord::CHANGE_CHANGED},
        {m_ui->m_cbRemoved, oldLogRecord::CHANGE_REMOVED},
        {m_ui->m_cbOptionChanged, oldLogRecord::CHANGE_OPTION_CHANGED},
        {m_ui->m_cbStringAdded, oldLogRecord::CHANGE_STRING_ADDED},
        {m_ui->m_cbStringRemoved, oldLogRecord::CHANGE_STRING_REMOVED},
    };
}

bool CConfigActionSettingWidget::operatorIsEqual() const {
    // Compares the displayed text, so other text than the translated "Equal" gives false.
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
