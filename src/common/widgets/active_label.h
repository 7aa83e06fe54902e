// QActiveLabel: a label that behaves like a hyperlink (click signals, hover underline).
#pragma once

#include <QLabel>
#include <QUrl>

class QActiveLabel : public QLabel {
    Q_OBJECT
public:
    explicit QActiveLabel(QWidget* parent = nullptr);
    QActiveLabel(const QString& text, QWidget* parent = nullptr);
    ~QActiveLabel() override;

    QSize sizeHint() const override;

    // Wraps a non-empty text in <b> once.
    void setTextBold();
    // Stores the flag and adds or removes the <u> tags of a non-empty text.
    void setTextUnderlined(bool underlined);
    bool isTextUnderlined() const { return m_underlined; }
    // The text without its <u> and <b> tags.
    QString rawText() const;
    bool hitLabel(const QPoint& position) const;

    // The address that a click opens. The label runs with the program's rights (root in the
    // product), so only http and https addresses are taken; false leaves the address unchanged.
    // An empty address clears it.
    bool setUrl(const QUrl& url);
    QUrl url() const { return m_url; }

signals:
    void doubleClicked();
    void clicked();
    void pressed();
    void released();
    void mouseOver();
    void mouseOut();

public slots:
    void onMouseOver();
    void onMouseOut();
    void openUrl();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void connectOwnSignals();
    // The tag edits behind the underline and the hover; empty texts stay untouched.
    void addUnderlineTags();
    void removeUnderlineTags();

    bool m_pressed = false;
    bool m_underlined = false;
    QUrl m_url;
};
