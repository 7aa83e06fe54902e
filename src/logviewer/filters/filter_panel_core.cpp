// The shared work of the filter panels.
#include "filter_panel_core.h"

#include <QCoreApplication>
#include <QStringList>

#include "filter_panel_host.h"
#include "filter_row_kind.h"
#include "ui_add_filter_widget.h"

FilterPanelCore::FilterPanelCore(const char* context, const char* tabName, std::vector<FilterField> fields)
    : m_context(context), m_tabName(tabName), m_fields(std::move(fields)), m_ui(new Ui_CAddFilterWidget) {}

FilterPanelCore::~FilterPanelCore() {
    // The rows outlive this core by a moment (the panel's QWidget part deletes them): keep them
    // from calling into a panel that is going away.
    for (QWidget* row : m_rows) {
        QObject::disconnect(row, nullptr, m_panel, nullptr);
    }
}

void FilterPanelCore::setup(QWidget* panel) {
    m_panel = panel;
    m_ui->setupUi(panel);
    for (const FilterField& field : m_fields) {
        m_ui->m_cbbField->addItem(QCoreApplication::translate(m_context, field.entry));
    }
}

QToolButton* FilterPanelCore::addButton() const {
    return m_ui->m_tbAdd;
}

int FilterPanelCore::currentKind() const {
    return m_ui->m_cbbField->currentIndex();
}

QWidget* FilterPanelCore::addRow(int kind) {
    if (kind < 0 || kind >= static_cast<int>(m_fields.size()) || m_fields[kind].row == nullptr) {
        return nullptr;
    }
    const FilterField& field = m_fields[kind];
    QWidget* row = field.row->create(m_panel);
    if (field.title != nullptr && field.row->setTitle != nullptr) {
        field.row->setTitle(row, QCoreApplication::translate(m_context, field.title));
    }
    m_ui->verticalLayout->insertWidget(m_rows.size(), row, 3);  // above the line and the field combo
    m_rows.append(row);
    m_panel->resize(m_panel->width(), m_panel->height() + row->height());
    QObject::connect(row, SIGNAL(sig_filtChanged()), m_panel, SLOT(slt_filtChanged()));
    QObject::connect(row, SIGNAL(sig_remove(QWidget*)), m_panel, SLOT(slt_remove(QWidget*)));
    m_kinds.append(kind);
    return row;
}

QString FilterPanelCore::condition(QWidget* row, int kind) const {
    if (kind < 0 || kind >= static_cast<int>(m_fields.size())) {
        return QString();
    }
    const FilterField& field = m_fields[kind];
    if (field.row == nullptr || field.column == nullptr) {
        return QString();
    }
    return field.row->condition(row, QLatin1String(field.column));
}

QString FilterPanelCore::filter() const {
    QStringList conditions;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString condition = this->condition(m_rows[i], m_kinds[i]).trimmed();
        if (!condition.isEmpty()) {
            conditions.append(condition);
        }
    }
    return conditions.join(QLatin1String(" AND "));
}

QString FilterPanelCore::fragment() const {
    QString fragment = filter();
    if (fragment.trimmed().isEmpty()) {
        return g_dateFiltStr;
    }
    // Concatenated, never through QString::arg: the conditions hold the user's text, and a "%1"
    // in it would be taken for the date fragment's place.
    if (!g_dateFiltStr.trimmed().isEmpty()) {
        fragment += QLatin1String(" AND ") + g_dateFiltStr + QLatin1Char(' ');
    }
    return fragment;
}

void FilterPanelCore::updateStatusBar() const {
    IFilterPanelHost* host = g_filterPanelHost;
    if (host != nullptr && host->isCurrentTable(QCoreApplication::translate(m_context, m_tabName))) {
        host->updateStatusBar();
    }
}

bool FilterPanelCore::takeRow(QWidget* row, bool& needRefresh) {
    const int index = m_rows.indexOf(row);
    if (index < 0) {
        return false;
    }
    const FilterField& field = m_fields[m_kinds[index]];
    m_kinds.removeAt(index);
    m_rows.removeAt(index);
    m_ui->verticalLayout->removeWidget(row);
    m_panel->resize(m_panel->width(), m_panel->height() - row->height());
    row->hide();  // it is deleted only once control is back in the event loop
    needRefresh = field.column != nullptr && field.row->needRefreshWhenDeleted(row);
    return true;
}
