// Expansion of the FormatLogDate token, aware of single-quoted SQL literals ('' is a quote inside one).
#include "logviewer/date_token.h"

namespace logviewer {

const char* const kFormatLogDateSql = "strftime('%m/%d/%Y %H:%M:%S', datetime([LogDate], 'unixepoch'), 'localtime')";

QString expandFormatLogDate(const QString& fragment) {
    static const QString token = QStringLiteral("FormatLogDate");
    if (!fragment.contains(token)) {
        return fragment;
    }
    const QString replacement = QString::fromLatin1(kFormatLogDateSql);
    QString result;
    result.reserve(fragment.size() + replacement.size());
    bool inLiteral = false;
    int i = 0;
    while (i < fragment.size()) {
        const QChar c = fragment.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote inside a literal toggles twice, which keeps the literal open.
            inLiteral = !inLiteral;
            result.append(c);
            ++i;
        } else if (!inLiteral && fragment.midRef(i, token.size()) == token) {
            result.append(replacement);
            i += token.size();
        } else {
            result.append(c);
            ++i;
        }
    }
    return result;
}

}  // namespace logviewer
