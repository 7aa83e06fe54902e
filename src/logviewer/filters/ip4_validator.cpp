// The IPv4 address validator.
#include "ip4_validator.h"

#include <QStringList>

CIP4Validator::CIP4Validator(QObject* parent) : QValidator(parent) {}

CIP4Validator::~CIP4Validator() = default;

QValidator::State CIP4Validator::validate(QString& input, int& /*pos*/) const {
    if (input.isEmpty()) {
        return Acceptable;
    }
    // Empty parts are kept so that a trailing or doubled dot counts as unfinished: "10." splits
    // into "10" and an empty part.
    const QStringList parts = input.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4) {
        return Invalid;
    }
    bool incomplete = parts.size() < 4;
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            // No early return here: a later part can still make the input Invalid, as 300 does in
            // "10..300".
            incomplete = true;
            continue;
        }
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255) {
            return Invalid;
        }
    }
    return incomplete ? Intermediate : Acceptable;
}
