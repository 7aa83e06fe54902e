// The checklist row of the user's answer to an alert.
#include "alert_answer_type_setting_widget.h"

#include "ui_alert_answer_type_setting_widget.h"

// Binds each answer check box to its code and lets CChecklistRow build the SQL condition from the
// checked ones; an edit reaches slt_filtChanged, which emits sig_filtChanged, and the condition is
// read through getFiltStr.
CAlertAnswerTypeSettingWidget::CAlertAnswerTypeSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CAlertAnswerTypeSettingWidget) {
    m_ui->setupUi(this);
    // terms() reads box pointers that setupUi creates, so this must come second; connecting last
    // also keeps the form's initial filling from emitting a change.
    connectChecklist(this, m_ui->m_cbbAction, terms(), m_ui->m_tbRemove);
}

// Defaulted here, where the Ui class is complete: the unique_ptr must delete a type that the
// header only declares.
CAlertAnswerTypeSettingWidget::~CAlertAnswerTypeSettingWidget() = default;

std::vector<ChecklistTerm<oldLogRecord::LogAlertBase::enAnswer>> CAlertAnswerTypeSettingWidget::terms() const {
    return {
        {m_ui->m_cbUnknown, oldLogRecord::LogAlertBase::ANSWER_UNKNOWN},
        {m_ui->m_cbDeny, oldLogRecord::LogAlertBase::ANSWER_DENY},
        {m_ui->m_cbAllow, oldLogRecord::LogAlertBase::ANSWER_ALLOW},
        {m_ui->m_cbTreatAs, oldLogRecord::LogAlertBase::ANSWER_TREAT_AS},
        {m_ui->m_cbSandbox, oldLogRecord::LogAlertBase::ANSWER_SANDBOX},
        {m_ui->m_cbTimeout, oldLogRecord::LogAlertBase::ANSWER_TIMEOUT},
        {m_ui->m_cbDisinfect, oldLogRecord::LogAlertBase::ANSWER_DISINFECT},
        {m_ui->m_cbQuarantine, oldLogRecord::LogAlertBase::ANSWER_QUARANTINE},
        {m_ui->m_cbSkipOnce, oldLogRecord::LogAlertBase::ANSWER_SKIP_ONCE},
        {m_ui->m_cbExclusion, oldLogRecord::LogAlertBase::ANSWER_EXCLUSION},
        {m_ui->m_cbTrusted, oldLogRecord::LogAlertBase::ANSWER_TRUSTED},
        {m_ui->m_cbFalsePositive, oldLogRecord::LogAlertBase::ANSWER_FALSE_POSITIVE},
        {m_ui->m_cbSkip, oldLogRecord::LogAlertBase::ANSWER_SKIP},
        {m_ui->m_cbTerminate, oldLogRecord::LogAlertBase::ANSWER_TERMINATE},
        {m_ui->m_cbInsideSandbox, oldLogRecord::LogAlertBase::ANSWER_INSIDE_SANDBOX},
        {m_ui->m_cbOutsideSandbox, oldLogRecord::LogAlertBase::ANSWER_OUTSIDE_SANDBOX},
    };
}

// Compares translated text, so the form must translate "Equal" in this class's context; other text
// counts as "Not Equal" and negates the condition.
bool CAlertAnswerTypeSettingWidget::operatorIsEqual() const {
    return m_ui->m_cbbAction->currentText() == tr("Equal");
}
