// The hyperlink-like label.
#include "active_label.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace {
// Makes a label act like a link by turning mouse events into signals and editing rich-text tags in
// the label's own text. The constructors connect the label's hover and click signals to its own
// slots, so hovering flips the underline and a click opens the stored address. The text itself
// holds the visible state, while m_underlined remembers the look to restore when the mouse leaves.
const QString kBoldOpen = QStringLiteral("<b>");
const QString kBoldClose = QStringLiteral("</b>");
const QString kUnderlineOpen = QStringLiteral("<u>");
const QString kUnderlineClose = QStringLiteral("</u>");
}  // namespace

QActiveLabel::QActiveLabel(QWidget* parent) : QLabel(parent) {
    connectOwnSignals();
}

QActiveLabel::QActiveLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    connectOwnSignals();
}

QActiveLabel::~QActiveLabel() = default;

// Must run once per object: a second call would duplicate the connections and open the address
// twice per click.
void QActiveLabel::connectOwnSignals() {
    connect(this, &QActiveLabel::mouseOver, this, &QActiveLabel::onMouseOver);
    connect(this, &QActiveLabel::mouseOut, this, &QActiveLabel::onMouseOut);
    connect(this, &QActiveLabel::clicked, this, &QActiveLabel::openUrl);
}

QSize QActiveLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(0, 2);
}

void QActiveLabel::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    emit pressed();
}

void QActiveLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button both pressed and released inside the label; dragging out
    // before release cancels it, though released is still emitted.
    if (m_pressed && event->button() == Qt::LeftButton && hitLabel(event->localPos().toPoint())) {
        emit clicked();
    }
    m_pressed = false;
    emit released();
}

void QActiveLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
    // The base handler forwards to mousePressEvent, so pressed is emitted again and the second
    // release yields another clicked.
    QWidget::mouseDoubleClickEvent(event);
}

void QActiveLabel::enterEvent(QEvent* event) {
    QWidget::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
    emit mouseOver();
}

void QActiveLabel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit mouseOut();
}

bool QActiveLabel::hitLabel(const QPoint& position) const {
    // The right and bottom edges are exclusive: a label 100 wide accepts x from 0 to 99.
    return QRect(0, 0, width(), height()).contains(position);
}

void QActiveLabel::setTextBold() {
    const QString current = text();
    if (!current.isEmpty() && !current.contains(kBoldOpen)) {
        setText(kBoldOpen + current + kBoldClose);
    }
}

void QActiveLabel::setTextUnderlined(bool underlined) {
    m_underlined = underlined;
    if (underlined) {
        addUnderlineTags();
    } else {
        removeUnderlineTags();
    }
}

QString QActiveLabel::rawText() const {
    QString raw = text();
    if (raw.contains(kUnderlineOpen)) {
        raw.remove(kUnderlineOpen).remove(kUnderlineClose);
    }
    if (raw.contains(kBoldOpen)) {
        raw.remove(kBoldOpen).remove(kBoldClose);
    }
    return raw;
}

// Hovering shows the opposite of the stored state: plain text gains the underline, underlined text
// loses it. m_underlined stays unchanged so that onMouseOut can restore the look.
void QActiveLabel::onMouseOver() {
    if (m_underlined) {
        removeUnderlineTags();
    } else {
        addUnderlineTags();
    }
}

void QActiveLabel::onMouseOut() {
    if (m_underlined) {
        addUnderlineTags();
    } else {
        removeUnderlineTags();
    }
}

void QActiveLabel::addUnderlineTags() {
    const QString current = text();
    // The check prevents nested tags when the mouse enters or the setter runs repeatedly.
    if (!current.isEmpty() && !current.contains(kUnderlineOpen)) {
        setText(kUnderlineOpen + current + kUnderlineClose);
    }
}

void QActiveLabel::removeUnderlineTags() {
    QString current = text();
    if (!current.isEmpty() && current.contains(kUnderlineOpen)) {
        setText(current.remove(kUnderlineClose).remove(kUnderlineOpen));
    }
}

bool QActiveLabel::setUrl(const QUrl& url) {
    // Tested before validity because Qt counts an empty address as invalid, and clearing would
    // then fail.
    if (url.isEmpty()) {
        m_url = QUrl();
        return true;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    m_url = url;
    return true;
}

void QActiveLabel::openUrl() {
    if (!m_url.isEmpty()) {
        QDesktopServices::openUrl(m_url);
    }
}
