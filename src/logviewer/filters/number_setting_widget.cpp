// The number condition row.
#include "number_setting_widget.h"

#include <QLocale>
#include <QValidator>
#include <climits>
#include <cstdint>

#include "comparison_operators.h"
#include "ui_number_setting_widget.h"

namespace {

// Completion codes are unsigned 32-bit values (the tab shows them as 0x and eight hex digits); a
// negative number of the signed range is still taken as typed.
constexpr qint64 kLowest = INT_MIN;
constexpr qint64 kHighest = UINT32_MAX;

bool isHexForm(const QString& text) {
    return text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
}

// The code a text reads as, in the current locale's digits or in the 0x form; false when it is not
// yet a whole number in range.
bool parseCode(const QString& text, qint64& code) {
    bool ok = false;
    if (isHexForm(text)) {
        const QStringRef digits = text.midRef(2);
        code = digits.size() <= 8 ? static_cast<qint64>(digits.toUInt(&ok, 16)) : 0;
        return ok && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-'));
    }
    code = QLocale().toLongLong(text, &ok);
    return ok && code >= kLowest && code <= kHighest;
}

// Lets a sign or "0x" stand while the user types, and nothing out of range.
class CompletionCodeValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        const QString text = input.trimmed();
        qint64 code = 0;
        if (parseCode(text, code)) {
            return Acceptable;
        }
        if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+") ||
            text.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
            return Intermediate;
        }
        // A half-typed group ("1," in English) may still become a number.
        QString digits = text;
        digits.remove(locale().groupSeparator());
        if (!isHexForm(text) && parseCode(digits, code)) {
            return Intermediate;
        }
        return Invalid;
    }
};

}  // namespace

CNumberSettingWidget::CNumberSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CNumberSettingWidget) {
    m_ui->setupUi(this);
    m_ui->m_leText->setValidator(new CompletionCodeValidator(this));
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
    // SQL gets only an integer parsed here: the validator lets a lone sign or "0x" stand while
    // typing, and text set from code never passes it at all.
    qint64 code = 0;
    const ComparisonOperator* op = comparisonOperatorShown("CNumberSettingWidget", m_ui->m_cbbContain->currentText());
    if (!parseCode(text, code) || op == nullptr) {
        return QString();
    }
    return QStringLiteral(" ( %1 %2 %3 ) ").arg(column, QLatin1String(op->sql), QString::number(code));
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
