// The port condition row.
#include "port_setting_widget.h"

#include "comparison_operators.h"
#include "ui_port_setting_widget.h"

CPortSettingWidget::CPortSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CPortSettingWidget) {
    m_ui->setupUi(this);
    connect(m_ui->m_cbbAction, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CPortSettingWidget::slt_filtChanged);
    connect(m_ui->m_lePort, &QLineEdit::textChanged, this, &CPortSettingWidget::slt_filtChanged);
    connect(m_ui->m_pbRemove, &QPushButton::clicked, this, &CPortSettingWidget::slt_remove);
}

CPortSettingWidget::~CPortSettingWidget() = default;

void CPortSettingWidget::setTitle(const QString& title) {
    m_ui->m_lTitle->setText(title);
}

QString CPortSettingWidget::getFiltStr(const QString& column) const {
    const QString text = m_ui->m_lePort->text().trimmed();
    bool ok = false;
    // The text is parsed and the number printed back, so the SQL holds a plain integer whatever
    // the spelling: "0080" becomes 80. A failed parse leaves ok false and yields no condition.
    const int value = text.toInt(&ok, 10);
    const ComparisonOperator* op = comparisonOperatorShown("CPortSettingWidget", m_ui->m_cbbAction->currentText());
    if (text.isEmpty() || !ok || op == nullptr) {
        return QString();
    }
    // This form of arg fills the three places in one pass, so a "%1" inside the column name would
    // not be taken for a place.
    return QStringLiteral(" ( %1 %2 %3 ) ").arg(column, QLatin1String(op->sql), QString::number(value));
}

// True for any text that is not blank, even one getFiltStr rejects, such as a lone "-"; the caller
// may then refresh without need.
bool CPortSettingWidget::needRefreshWhenDeleted() const {
    return !m_ui->m_lePort->text().trimmed().isEmpty();
}

void CPortSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CPortSettingWidget::slt_remove() {
    emit sig_remove(this);
}
