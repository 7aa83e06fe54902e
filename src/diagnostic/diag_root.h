// The root of the diagnostic tree, its Settings and Components containers, and the facade the
// dialog and its worker thread use.
#pragma once

#include <QString>
#include <chrono>

#include "diagnostic/diag_item.h"

// Files, Settings and Components, in that order; reports the product version and the OS.
class CDiagRoot : public CDiagContainer {
public:
    CDiagRoot();
    QString xmlGetTagName() const override { return QStringLiteral("HrnDiagReport"); }
    void xmlWriteSelf(QDomElement& element) const override;
    void xmlWriteSelfAfterChilds(QDomElement& element) const override;
};

class CDiagnostics {
public:
    CDiagnostics() = default;

    // Checks the whole tree; remembers whether the root came out Ok.
    void scan(IVisualiser* visualiser);
    bool fixErrors(IVisualiser* visualiser);
    int getCountItems() const { return m_root.getCountItems(); }
    bool isCritical() const { return m_root.effectiveStatus() == CDiagItem::CriticalFailed; }
    bool getCheckSucceeded() const { return m_checkSucceeded; }
    // Writes the XML report of the current statuses to `path`; false when it could not be
    // written whole (an older file at `path` is then left as it was).
    bool createReport(const QString& path);

    // Stops the agent's processes: SIGTERM to each, a pause, then SIGKILL to those still there.
    bool stopServices();
    bool stopServices(std::chrono::milliseconds pause);
    // Starts the agent's service unless the agent runs; whether it runs right afterwards.
    bool startServices();

    const CDiagRoot& root() const { return m_root; }

private:
    bool m_checkSucceeded = false;
    CDiagRoot m_root;
};
