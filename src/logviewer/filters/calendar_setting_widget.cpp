// The date condition row.
#include "calendar_setting_widget.h"

#include "comparison_operators.h"
#include "ui_calendar_setting_widget.h"

CCalendarSettingWidget::CCalendarSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CCalendarSettingWidget) {
    m_ui->setupUi(this);
    connect(m_ui->m_deDate, &QDateEdit::dateChanged, this, &CCalendarSettingWidget::slt_filtChanged);
    connect(m_ui->m_cbbContain, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CCalendarSettingWidget::slt_filtChanged);
    connect(m_ui->m_pbRemove, &QPushButton::clicked, this, &CCalendarSettingWidget::slt_remove);
    m_changed = false;  // filling the form is not a change by the user
}

CCalendarSettingWidget::~CCalendarSettingWidget() = default;

void CCalendarSettingWidget::setTitle(const QString& title) {
    m_ui->m_lTitle->setText(title);
}

QString CCalendarSettingWidget::getFiltStr(const QString& column) const {
    if (!m_changed) {
        return QString();
    }
    const ComparisonOperator* op = comparisonOperatorShown("CCalendarSettingWidget", m_ui->m_cbbContain->currentText());
    if (op == nullptr) {
        return QString();
    }
    // Both sides become the Unix time of a midnight in UTC: the column's local calendar day on the
    // left, the chosen date on the right, so the integers compare days. %s, %Y, %m and %d are
    // SQLite's strftime markers. A time of 0 is no time (an alert not answered yet): it matches no
    // operator, as NULL does.
    return QStringLiteral(
               "( CAST( strftime('%s', strftime('%Y-%m-%d', date(NULLIF(%1, 0), 'unixepoch', 'localtime'))) as int) %2 "
               "CAST (strftime('%s', '%3') as int)")
               .arg(column, QLatin1String(op->sql), m_ui->m_deDate->date().toString(QStringLiteral("yyyy-MM-dd"))) +
           QLatin1String(" ) ");
}

bool CCalendarSettingWidget::needRefreshWhenDeleted() const {
    return m_changed;
}

void CCalendarSettingWidget::slt_filtChanged() {
    m_changed = true;
    emit sig_filtChanged();
}

void CCalendarSettingWidget::slt_remove() {
    emit sig_remove(this);
}
