// FilterPanelCore: the work shared by the five filter panels: their form, the paired lists of rows
// and field kinds, and the WHERE fragment built from them. Each panel keeps its own table of fields.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QToolButton;
class QWidget;
class Ui_CAddFilterWidget;
struct FilterRowKind;

// One entry of a panel's field combo box; its index is the field kind.
struct FilterField {
    const char* entry;         // combo text, translated in the panel's context
    const FilterRowKind* row;  // null: choosing the entry adds nothing
    const char* title;         // null: the row keeps its form's title; else translated in the panel's context
    const char* column;        // null: the row yields no condition
};

class FilterPanelCore {
public:
    // `context` is the panel's class name, `tabName` the source text of its log tab's name.
    FilterPanelCore(const char* context, const char* tabName, std::vector<FilterField> fields);
    ~FilterPanelCore();
    FilterPanelCore(const FilterPanelCore&) = delete;
    FilterPanelCore& operator=(const FilterPanelCore&) = delete;

    // Builds the form on `panel` and fills the field combo box.
    void setup(QWidget* panel);
    QToolButton* addButton() const;
    int currentKind() const;

    // Creates, titles, places and connects the row of `kind`; null when the kind has no row class.
    QWidget* addRow(int kind);
    // The condition of `row` on the column of `kind`, or empty.
    QString condition(QWidget* row, int kind) const;
    // The rows' trimmed non-empty conditions in row order, joined by " AND ".
    QString filter() const;
    // filter() joined with g_dateFiltStr: the fragment the panel emits.
    QString fragment() const;
    // Has the main window recount its records when the panel's tab is the current one.
    void updateStatusBar() const;
    // Takes `row` out of the lists and the layout and shrinks the panel. False when it is not one
    // of the rows; otherwise `needRefresh` tells whether its condition may be in the last fragment.
    bool takeRow(QWidget* row, bool& needRefresh);
    const QList<QWidget*>& rows() const { return m_rows; }

private:
    const char* m_context;
    const char* m_tabName;
    std::vector<FilterField> m_fields;
    QWidget* m_panel = nullptr;
    std::unique_ptr<Ui_CAddFilterWidget> m_ui;
    QList<QWidget*> m_rows;  // in the order added, which is their order on screen
    QList<int> m_kinds;      // m_kinds[i] is the field kind of m_rows[i]
};
