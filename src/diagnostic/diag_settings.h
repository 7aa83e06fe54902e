// The Settings container and its one item, the product's main settings file read as settings.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "diagnostic/diag_item.h"

// Critical: the file must exist and the configuration library must read and validate it. Its
// repair puts the repair copy in its place.
class CDiagMainConf : public CDiagItem {
public:
    CDiagMainConf(const std::string& path, const std::string& repairPath, const char* name, uint32_t mode);
    QString xmlGetTagName() const override { return QStringLiteral("File"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return QStringLiteral("Main settings"); }

    bool missing() const { return m_missing; }

private:
    bool readsAsSettings() const;

    const std::string m_path;
    const std::string m_repairPath;
    const char* const m_name;
    const uint32_t m_mode;
    // Set by a check that found no file; never cleared.
    mutable bool m_missing = false;
};

class CDiagSettings : public CDiagContainer {
public:
    CDiagSettings();
    QString xmlGetTagName() const override { return QStringLiteral("Settings"); }
};
