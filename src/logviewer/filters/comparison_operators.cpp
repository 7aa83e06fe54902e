// The comparison operators shared by the number, date and port rows.
#include "comparison_operators.h"

#include <QCoreApplication>

// Maps the operator text shown in a combo box to its SQL operator by comparing it with each
// translated name.
const ComparisonOperator g_comparisonOperators[6] = {
    {"Equal", "="},     {"Greater than", ">"},        {"Greater than or Equal", ">="},
    {"Less than", "<"}, {"Less than or Equal", "<="}, {"Not Equal", "!="},
};

// The context must be the one the combo box was translated in, or nothing matches. Untranslated
// "Less than or Equal" gives the entry with "<="; the result points into the table, so it is not
// to be freed.
const ComparisonOperator* comparisonOperatorShown(const char* context, const QString& shown) {
    for (const ComparisonOperator& op : g_comparisonOperators) {
        if (shown == QCoreApplication::translate(context, op.name)) {
            return &op;
        }
    }
    return nullptr;
}
