// The text condition row and its LIKE pattern.
#include "text_setting_widget.h"

#include "ui_text_setting_widget.h"

QString getSqlLikeValue(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() * 2);
    // The backslash is the escape character, so it is doubled before it starts escaping % and _.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1String("'%") + escaped + QLatin1String("%' ESCAPE '\\'");
}

CTextSettingWidget::CTextSettingWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui_CTextSettingWidget) {
    m_ui->setupUi(this);
    connect(m_ui->m_leText, &QLineEdit::textChanged, this, &CTextSettingWidget::slt_filtChanged);
    connect(m_ui->m_cbbContain, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CTextSettingWidget::slt_filtChanged);
    connect(m_ui->m_pbRemove, &QPushButton::clicked, this, &CTextSettingWidget::slt_remove);
}

CTextSettingWidget::~CTextSettingWidget() = default;

void CTextSettingWidget::setTitle(const QString& title) {
    m_ui->m_lTitle->setText(title);
}

namespace {

// SQLite refuses a LIKE pattern longer than this many bytes ("LIKE or GLOB pattern too complex").
constexpr int kLikePatternLimit = 50000;

QString sqlTextLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QString CTextSettingWidget::getFiltStr(const QString& column) const {
    const QString text = m_ui->m_leText->text().trimmed();
    // A NUL would end the statement's text inside the literal: such a text is no condition.
    if (text.isEmpty() || text.contains(QChar(0))) {
        return QString();
    }
    const bool contains = m_ui->m_cbbContain->currentText() == tr("Contains");
    const QString pattern = getSqlLikeValue(text);
    if (pattern.toUtf8().size() <= kLikePatternLimit) {
        return QLatin1String(" ( ") + column + (contains ? QLatin1String(" LIKE ") : QLatin1String(" NOT LIKE ")) +
               pattern + QLatin1String(" ) ");
    }
    // Too long a pattern: the same match by position, ASCII letters without regard to case as LIKE
    // takes them (lower() folds only those), and NULL matching neither way.
    return QLatin1String(" ( instr(lower(") + column + QLatin1String("), lower(") + sqlTextLiteral(text) +
           (contains ? QLatin1String(")) > 0 ) ") : QLatin1String(")) = 0 ) "));
}

bool CTextSettingWidget::needRefreshWhenDeleted() const {
    return !getFiltStr(QStringLiteral("x")).isEmpty();
}

void CTextSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CTextSettingWidget::slt_remove() {
    emit sig_remove(this);
}
