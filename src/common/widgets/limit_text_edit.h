// CLimitTextEdit: a plain-text edit that cuts its text at a length limit.
#pragma once

#include <QTextEdit>

class CLimitTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CLimitTextEdit(QWidget* parent = nullptr);
    ~CLimitTextEdit() override;

    // The most characters the edit keeps. The initial 0 keeps none: set a limit before use.
    void setLengthLimit(unsigned int limit);
    unsigned int lengthLimit() const { return m_limit; }

public slots:
    void slt_descChanged();

private:
    unsigned int m_limit = 0;
};
