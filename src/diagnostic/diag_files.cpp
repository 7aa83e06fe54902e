// The rows of the installation file table, in the order they are checked, repaired and reported.
#include "diagnostic/diag_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/package_info.h"
#include "common/sys_utils.h"
#include "config/av_settings.h"
#include "diagnostic/file_items.h"

namespace {

// Turns a fixed table of paths into a flat list of child items under one container. The
// constructor walks the arrays below and hands each file to addInstalledFile() or, when it lies
// outside the install path, to addFile(); either way it becomes two siblings, the repair copy and
// then the file itself. Folders go through addFolder(). The base class checks, repairs and reports
// children in list order, so the order of calls in the constructor is behaviour and not just
// layout.
constexpr unsigned kExecutable = 0100755;
// The leading 0100000 is the regular-file type bit of st_mode and the last three digits are the
// permissions: 0100644 is a regular file that its owner may write and everyone else may only read.
constexpr unsigned kData = 0100644;
constexpr unsigned kSignatures = 0100644;
constexpr bool kCritical = true;
constexpr bool kOptional = false;

// The engine package's libraries beside libSCANHOST.so.
const char* const kEngineLibraries[] = {"/libSCANENGN.so", "/libSCANARCH.so", "/libSCANHEUR.so",
                                        "/libSCANCRYP.so", "/libSCANUPDT.so", "/libSCANUTIL.so"};
const char* const kSignatureFiles[] = {"/database/main.vdb", "/database/daily.vdb"};

struct NamedMode {
    const char* name;
    unsigned mode;
};

// These names carry no leading slash, unlike the paths in the arrays above; the constructor puts
// "/menu/" in front.
const NamedMode kMenuFiles[] = {
    {"tarvel-qvs-64.png", kData},
    {"tarvel-qvs.desktop", kExecutable},
    {"tarvel-diagnostics-qvs.desktop", kExecutable},
    {"tarvel-qvs.menu", kData},
    {"tarvel-tarvel.directory", kData},
    {"tarvel-tarvel-64.png", kData},
    {"tarvel-diagnostics-64.png", kData},
    {"tarvel-logviewer-64.png", kData},
    {"tarvel-diagnostics-pam", kData},
    {"tarvel-diagnostics-console", kData},
    {"tarvel-logviewer", kExecutable},
    {"tarvel-logviewer.desktop", kExecutable},
    {"tarvel-diagnostics", kExecutable},
};

const char* const kScannerBase = "/scanners/scanners.dat";
// Fifteen plug-ins, each companion file (".limit" or ".nodump") right after its library.
const char* const kScannerPlugins[] = {
    "arj.so", "cab.so", "chm.so",       "elf.so",       "gzip.so", "iso.so",       "lzh.so",      "mail.so",
    "msi.so", "pdf.so", "pe.so",        "pe.so.nodump", "rar.so",  "rar.so.limit", "sevenzip.so", "sevenzip.so.limit",
    "tar.so", "zip.so", "zip.so.limit",
};

const char* const kLanguages[] = {"arabic", "brazilian", "bulgarian", "chinese_s", "chinese_t", "croatian",
                                  "czech",  "dutch",     "english",   "estonian",  "french",    "german",
                                  "greek",  "hungarian", "italian",   "polish",    "russian",   "serbian",
                                  "slovak", "spanish",   "swedish",   "turkish",   "ukrainian"};

// Every translation file name, in ascending byte order.
std::vector<std::string> translationFiles() {
    std::vector<std::string> names;
    for (const char* language : kLanguages) {
        names.push_back(std::string(language) + ".qm");
        names.push_back("cfg_" + std::string(language) + ".qm");
        names.push_back("logviewer_" + std::string(language) + ".qm");
    }
    // Three names for each of the 23 languages make 69. Sorting mixes the prefixed names in: the
    // cfg_ names land between bulgarian.qm and chinese_s.qm, the logviewer_ names between
    // italian.qm and polish.qm.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

CDiagFiles::CDiagFiles() {
    // The path is copied into the rows here, so g_installPath must hold its final value before
    // this object is built; a later change does not reach existing rows.
    const QString install = QString::fromStdString(PackageInfo::g_installPath);
    const bool hasSystemctl = IsCommandInstalled("systemctl");
    const bool hasPkexec = IsCommandInstalled("pkexec");

    // A folder's row comes before the rows of the files inside it, here and in the blocks below,
    // so a repair pass reaches the folder first.
    addFolder(install, false);
    addInstalledFile("/vex", kExecutable, kOptional);
    addInstalledFile("/vexdiagnostic", kExecutable, kOptional);
    addInstalledFile("/vexlogviewer", kExecutable, kOptional);
    addInstalledFile("/qvsver.dat", kData, kOptional);
    addInstalledFile("/tvlagent", kExecutable, kCritical);
    addInstalledFile("/tvlscan", kExecutable, kOptional);
    addInstalledFile("/tvltcpd", kExecutable, kOptional);
    addInstalledFile("/libScanTap.so", kExecutable, kCritical);
    addInstalledFile("/libScanTap.so.1", kExecutable, kOptional);
    addInstalledFile("/libScanTap.so.1.0", kExecutable, kCritical);
    addInstalledFile("/libScanTap.so.1.0.0", kExecutable, kCritical);
    addInstalledFile("/libSCANHOST.so", kExecutable, kCritical);
    for (const char* library : kEngineLibraries) {
        addInstalledFile(library, kExecutable, kCritical);
    }
    addInstalledFile("/load_vex.sh", kExecutable, kOptional);
    addInstalledFile("/load_tvlagent.sh", kExecutable, kOptional);
    addInstalledFile("/uninstall.sh", kExecutable, kOptional);
    // Exactly one of the two service files is listed, by the same systemctl test that
    // CDiagServiceComponent uses to choose its way of repair. Both tests must agree, or the file
    // restored here would not be the one the service is started from.
    if (hasSystemctl) {
        // These targets lie outside the install path and their repair copies do not mirror the
        // target's path, so both paths are spelled out instead of going through
        // addInstalledFile().
        addFile("/etc/systemd/system/tvlavd.service", install + "/repair/etc/tvlavd.service", kData, kCritical);
    } else {
        addFile("/etc/init.d/tvlavd", install + "/repair/load_tvlagent.sh", kExecutable, kCritical);
    }
    if (hasPkexec) {
        addFile("/usr/share/polkit-1/actions/com.tarvel.pkexec.policy",
                install + "/repair/etc/com.tarvel.pkexec.policy", kData, kOptional);
    }
    addFile("/etc/udev/rules.d/70-tarvel.rules", install + "/repair/etc/70-tarvel.rules", kData, kOptional);

    addFolder(install + "/database", false);
    for (const char* signatures : kSignatureFiles) {
        addInstalledFile(signatures, kSignatures, kCritical);
    }
    addFolder(install + "/doc", false);
    addInstalledFile("/doc/EULA", kData, kOptional);
    addFolder(install + "/etc", false);
    addInstalledFile("/etc/TARVEL.xml", kData, kCritical);

    addFolder(install + "/menu", false);
    for (const NamedMode& menu : kMenuFiles) {
        addInstalledFile(QStringLiteral("/menu/") + menu.name, menu.mode, kOptional);
    }

    addFolder(install + "/scanners", false);
    addInstalledFile(kScannerBase, kData, kCritical);
    // Companion files go through the same loop as the libraries, so they get the executable mode
    // and count as critical too.
    for (const char* plugin : kScannerPlugins) {
        addInstalledFile(QStringLiteral("/scanners/") + plugin, kExecutable, kCritical);
    }

    addFolder(install + "/translations", false);
    for (const std::string& name : translationFiles()) {
        addInstalledFile(QStringLiteral("/translations/") + QString::fromStdString(name), kData, kOptional);
    }

    addFolder(install + "/repair", false);
    addFolder(install + "/tmp/", true);
    addFolder(QString::fromStdString(AVSettings::s_QuarantineFolder), true);
}

void CDiagFiles::addFile(const QString& path, const QString& repairPath, unsigned mode, bool critical) {
    // The copy goes in first, so in a repair pass it has had its turn before the file that is
    // given the same repair path. Each call adds two to the item count.
    addChildItem(new CDiagRepairFile(repairPath));
    addChildItem(new CDiagFile(path, repairPath, mode, critical));
}

void CDiagFiles::addFolder(const QString& path, bool temporary) {
    if (temporary) {
        addChildItem(new CDiagTmpFolder(path));
    } else {
        addChildItem(new CDiagFolder(path));
    }
}

// The relative path must start with '/', since no separator is added. With an install path of
// /opt/x, "/doc/EULA" gives /opt/x/doc/EULA and the repair copy /opt/x/repair/doc/EULA.
void CDiagFiles::addInstalledFile(const QString& relativePath, unsigned mode, bool critical) {
    const QString install = QString::fromStdString(PackageInfo::g_installPath);
    addFile(install + relativePath, install + "/repair" + relativePath, mode, critical);
}
