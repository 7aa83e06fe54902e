// The condition of the checklist rows.
#include "checklist.h"

#include <QStringList>

QString checklistTerms(const QList<int>& codes, bool positive, const QString& column) {
    if (codes.isEmpty()) {
        return QString();
    }
    // Equality terms only: a value holding two codes added together matches none of them.
    QStringList terms;
    for (const int code : codes) {
        terms.append(column + QLatin1String(" = ") + QString::number(code));
    }
    return (positive ? QLatin1String(" ( ") : QLatin1String(" NOT ( ")) + terms.join(QLatin1String(" OR ")) +
           QLatin1String(" ) ");
}
