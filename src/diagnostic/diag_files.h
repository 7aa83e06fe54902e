// The installation file table: every folder, file and temporary folder that is checked, each
// file with its repair copy, expected mode and whether its absence is critical.
#pragma once

#include <QString>

#include "diagnostic/diag_item.h"

class CDiagFiles : public CDiagContainer {
public:
    // Lays down the whole table; reads the install path, the quarantine folder and whether
    // systemctl and pkexec are on PATH once, here.
    CDiagFiles();
    QString xmlGetTagName() const override { return QStringLiteral("Files"); }

    // A repair copy container, then the file's own container.
    void addFile(const QString& path, const QString& repairPath, unsigned mode, bool critical);
    // A temporary folder when `temporary` is set, else a folder.
    void addFolder(const QString& path, bool temporary);

private:
    // A file below the install path, with its repair copy below "/repair".
    void addInstalledFile(const QString& relativePath, unsigned mode, bool critical);
};
