// The number condition row.
#include "number_setting_widget.h"

#include <QIntValidator>
#include <QLocale>
#include <climits>

#include "comparison_operators.h"
#include "ui_number_setting_widget.h"

CNumberSettingWidget::CNumberSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CNumberSettingWidget) {
    m_ui->setupUi(this);
    m_ui->m_leText->setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
    connect(m_ui->m_leText, &QLineEdit::textChanged, this, &CNumberSettingWidget::slt_filtChanged);
    connect(m_ui->m_cbbContain, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CNumberSettingWidget::slt_filtChanged);
    connect(m_ui->m_pbRemove, &QPushButton::clicked, this, &CNumberSettingWidget::slt_remove);
}

CNumberSettingWidget::~CNumberSettingWidget() = default;

void CNumberSettingWidget::setTitle(const QString& title) {
    m_ui->m_lTitle->setText(title);
}

QString CNumberSettingWidget::getFiltStr(const QString& column) const {
    const QString text = m_ui->m_leText->text().trimmed();
    if (text.isEmpty()) {
        return QString();
    }
    // SQL gets only an integer parsed here: the validator lets a lone sign or an out-of-range
    // value stand while typing, and text set from code never passes it at all.
    bool ok = false;
    const int value = QLocale().toInt(text, &ok);
    const ComparisonOperator* op = comparisonOperatorShown("CNumberSettingWidget", m_ui->m_cbbContain->currentText());
    if (!ok || op == nullptr) {
        return QString();
    }
    return QStringLiteral(" ( %1 %2 %3 ) ").arg(column, QLatin1String(op->sql), QString::number(value));
}

bool CNumberSettingWidget::needRefreshWhenDeleted() const {
    return !m_ui->m_leText->text().trimmed().isEmpty();
}

void CNumberSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CNumberSettingWidget::slt_remove() {
    emit sig_remove(this);
}
