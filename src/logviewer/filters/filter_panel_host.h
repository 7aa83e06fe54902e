// What the filter panels take from the log viewer's main window: the date-range fragment and the
// two status-bar calls, behind an interface the main window implements.
#pragma once

#include <QString>

// The main window as the filter panels see it. The window registers itself in g_filterPanelHost.
class IFilterPanelHost {
public:
    // True when the window's current tab shows the text `name` exactly.
    virtual bool isCurrentTable(const QString& name) const = 0;
    // Recounts the records of the current tab under its model's filter.
    virtual void updateStatusBar() = 0;

protected:
    ~IFilterPanelHost() = default;
};

// The main window, or null while there is none (the panels then skip the status bar).
extern IFilterPanelHost* g_filterPanelHost;

// The WHERE fragment of the date range chosen in the Date Filter dock: empty for the entire period,
// otherwise a condition on LogDate that begins and ends with a space. Set by the main window only.
extern QString g_dateFiltStr;
