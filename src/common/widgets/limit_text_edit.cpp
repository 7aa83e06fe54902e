// The length-limited text edit.
#include "limit_text_edit.h"

CLimitTextEdit::CLimitTextEdit(QWidget* parent) : QTextEdit(parent) {
    connect(this, &QTextEdit::textChanged, this, &CLimitTextEdit::slt_descChanged);
}

CLimitTextEdit::~CLimitTextEdit() = default;

void CLimitTextEdit::setLengthLimit(unsigned int limit) {
    m_limit = limit;
    slt_descChanged();
}

void CLimitTextEdit::slt_descChanged() {
    const QString text = toPlainText();
    if (static_cast<unsigned int>(text.length()) <= m_limit) {
        return;
    }
    // Plain on purpose: setText would take a text holding "<b>" for markup and lose characters.
    // The resulting textChanged comes back here once and finds the text within the limit.
    int keep = static_cast<int>(m_limit);
    // A character outside the BMP takes two units; never keep the first half of one.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    setPlainText(text.left(keep));
    moveCursor(QTextCursor::End);
}
