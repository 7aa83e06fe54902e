// The main window link of the filter panels and the date-range fragment.
#include "filter_panel_host.h"

IFilterPanelHost* g_filterPanelHost = nullptr;
QString g_dateFiltStr;
