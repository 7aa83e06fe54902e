// CIP4Validator: lets a line edit hold only what is, or can still become, a dotted IPv4 address.
#pragma once

#include <QValidator>

class CIP4Validator : public QValidator {
public:
    explicit CIP4Validator(QObject* parent = nullptr);
    ~CIP4Validator() override;

    // Acceptable: empty, or four parts of 0-255. Intermediate: up to four parts of 0-255 with some
    // part still empty or missing. Invalid: anything else. Changes neither argument.
    State validate(QString& input, int& pos) const override;
};
