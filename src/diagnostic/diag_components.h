// The Components container and its one item, the agent service.
#pragma once

#include <QString>

#include "diagnostic/diag_item.h"

// Ok while the agent runs; its repair registers and starts the agent's service again.
class CDiagServiceComponent : public CDiagItem {
public:
    CDiagServiceComponent(const QString& processName, const QString& serviceName);
    QString xmlGetTagName() const override { return QStringLiteral("Service"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_processName; }

private:
    bool repairWithSystemd() const;
    bool repairWithInitScript() const;

    const QString m_processName;
    const QString m_serviceName;
};

class CDiagComponents : public CDiagContainer {
public:
    CDiagComponents();
    QString xmlGetTagName() const override { return QStringLiteral("Components"); }
};
