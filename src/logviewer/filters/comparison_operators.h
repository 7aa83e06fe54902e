// The six comparison operators of the number, date and port rows: the names their combo boxes show
// and the SQL operators they stand for.
#pragma once

#include <QString>

struct ComparisonOperator {
    const char* name;  // source text of the combo entry, translated in the row's own context
    const char* sql;
};

// "Equal", "Greater than", "Greater than or Equal", "Less than", "Less than or Equal", "Not Equal".
extern const ComparisonOperator g_comparisonOperators[6];

// The operator whose name, translated in `context`, equals `shown`; null when none does.
const ComparisonOperator* comparisonOperatorShown(const char* context, const QString& shown);
