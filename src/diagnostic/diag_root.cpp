// The tree's root and the facade over it.
#include "diagnostic/diag_root.h"

#include <QDomDocument>
#include <QDomElement>

#include "diagnostic/diag_components.h"
#include "diagnostic/diag_files.h"
#include "diagnostic/diag_settings.h"
#include "diagnostic/report.h"

// Builds the diagnostic tree and passes the facade's calls on to its root. The order of the
// children matters in a repair: the files, among them the service's unit file or init script, come
// before the component that starts the service. fixErrors() acts on the statuses that scan()
// stored.
CDiagRoot::CDiagRoot() {
    addChildItem(new CDiagFiles());
    addChildItem(new CDiagSettings());
    addChildItem(new CDiagComponents());
}

void CDiagRoot::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    element.setAttribute("Version", diag::readProductVersion());
    element.setAttribute("OS", diag::operatingSystemText());
}

void CDiagRoot::xmlWriteSelfAfterChilds(QDomElement&) const {}

void CDiagnostics::scan(IVisualiser* visualiser) {
    m_checkSucceeded = m_root.check(visualiser) == CDiagItem::Ok;
}

bool CDiagnostics::fixErrors(IVisualiser* visualiser) {
    return m_root.repair(visualiser);
}

bool CDiagnostics::createReport(const QString& path) {
    return diag::saveReport(m_root, path);
}
