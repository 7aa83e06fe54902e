// CFilterPanel: the operations every filter panel offers, typed by the panel's field-kind
// enumeration. A panel derives from QWidget first and from CFilterPanel<itself, its enumeration>,
// declares the signal sig_filtChanged(const QString&) and forwards its three slots here.
#pragma once

#include <QToolButton>
#include <QWidget>

#include "filter_panel_core.h"

template <class Panel, class Kind>
class CFilterPanel {
public:
    // Creates and shows the row of `kind`; a kind without a row class adds nothing. Emits nothing.
    void addFilter(Kind kind) { m_core.addRow(static_cast<int>(kind)); }
    // The condition of `row` on the column of `kind`; empty for a kind without a row class.
    QString getFilterString(QWidget* row, Kind kind) const { return m_core.condition(row, static_cast<int>(kind)); }
    // The rows' part of the fragment: their non-empty trimmed conditions joined by " AND ".
    QString filter() const { return m_core.filter(); }
    // Removes every row; each one that may have had a condition makes the panel emit a fragment.
    void clear() {
        while (!m_core.rows().isEmpty()) {
            remove(m_core.rows().first());
        }
    }

protected:
    CFilterPanel(const char* tabName, std::vector<FilterField> fields)
        : m_core(Panel::staticMetaObject.className(), tabName, std::move(fields)) {}
    ~CFilterPanel() = default;

    // Called from the panel's constructor.
    void setupPanel(Panel* panel) {
        m_core.setup(panel);
        QObject::connect(m_core.addButton(), &QToolButton::clicked, panel, &Panel::slt_add);
    }
    void add() { addFilter(static_cast<Kind>(m_core.currentKind())); }
    // Emits the whole fragment, every time, then updates the status bar if the panel's tab is current.
    void filtChanged() {
        emit self()->sig_filtChanged(m_core.fragment());
        m_core.updateStatusBar();
    }
    void remove(QWidget* row) {
        bool needRefresh = false;
        if (!m_core.takeRow(row, needRefresh)) {
            return;
        }
        if (needRefresh) {
            self()->slt_filtChanged();
        }
        // This runs inside the row's own remove signal, inside the click on its button.
        row->deleteLater();
    }

private:
    Panel* self() { return static_cast<Panel*>(this); }

    FilterPanelCore m_core;
};
