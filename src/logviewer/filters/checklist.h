// What the checklist rows share: the boxes with their codes in term order, the condition built
// from the checked codes, and the wiring of the editors to the row's slots.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QList>
#include <QString>
#include <QToolButton>
#include <vector>

// One box of a checklist row and the code it stands for.
template <class Code>
struct ChecklistTerm {
    QCheckBox* box;
    Code code;
};

// The codes of the checked boxes, in the order of `terms`. A partly checked box does not count.
template <class Code>
QList<Code> checkedCodes(const std::vector<ChecklistTerm<Code>>& terms) {
    QList<Code> codes;
    for (const ChecklistTerm<Code>& term : terms) {
        if (term.box->checkState() == Qt::Checked) {
            codes.append(term.code);
        }
    }
    return codes;
}

// " ( col = a OR col = b ) " (" NOT ( ... ) " when not `positive`); empty for no codes.
QString checklistTerms(const QList<int>& codes, bool positive, const QString& column);

template <class Code>
QString checklistCondition(const QList<Code>& codes, bool positive, const QString& column) {
    QList<int> numbers;
    for (const Code code : codes) {
        numbers.append(static_cast<int>(code));
    }
    return checklistTerms(numbers, positive, column);
}

// Connects the operator and every box to the row's slt_filtChanged(), and Remove to its slt_remove().
template <class Row>
void connectChecklist(Row* row, QComboBox* action, const QList<QCheckBox*>& boxes, QToolButton* remove) {
    QObject::connect(action, qOverload<int>(&QComboBox::currentIndexChanged), row, &Row::slt_filtChanged);
    for (QCheckBox* box : boxes) {
        QObject::connect(box, &QCheckBox::stateChanged, row, &Row::slt_filtChanged);
    }
    QObject::connect(remove, &QToolButton::clicked, row, &Row::slt_remove);
}

template <class Row, class Code>
void connectChecklist(Row* row, QComboBox* action, const std::vector<ChecklistTerm<Code>>& terms, QToolButton* remove) {
    QList<QCheckBox*> boxes;
    for (const ChecklistTerm<Code>& term : terms) {
        boxes.append(term.box);
    }
    connectChecklist(row, action, boxes, remove);
}

// The checklist row operations, built on the row's boxes: `Row` gives terms() (its boxes with their
// codes in term order) and operatorIsEqual() (whether its operator shows "Equal" in its form's
// translation context), and makes this class a friend.
template <class Row, class Code>
class CChecklistRow {
public:
    // " ( col = a OR col = b ) ", or " NOT ( ... ) " under "Not Equal"; empty while nothing is checked.
    QString getFiltStr(const QString& column) const {
        return checklistCondition(checked(), row().operatorIsEqual(), column);
    }
    // True when a box with a code is checked, that is when getFiltStr gives a condition.
    bool needRefreshWhenDeleted() const { return !checked().isEmpty(); }

protected:
    ~CChecklistRow() = default;
    // The codes of the checked boxes, in term order.
    QList<Code> checked() const { return checkedCodes(row().terms()); }

private:
    const Row& row() const { return static_cast<const Row&>(*this); }
};
