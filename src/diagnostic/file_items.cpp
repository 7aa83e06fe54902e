// Checks and repairs of installed files and folders. They run as root in folders that a fault
// may have left writable by others, so they look only at entries the install can vouch for and
// change nothing through a link (see install_entries.h).
#include "diagnostic/file_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDomElement>

#include "common/package_info.h"
#include "diagnostic/install_entries.h"

namespace {

std::string utf8(const QString& path) {
    return path.toUtf8().toStdString();
}

// Stats what the installed file `path` stands for; a link the install does not trust, or a
// file with a second hard link, counts as missing.
bool statPath(const QString& path, struct stat& info) {
    return diag::statTrustedEntry(utf8(path), info);
}

// The entry a folder path names: without trailing slashes, which would make the system follow a
// link there (".../tmp/").
std::string entryPath(const QString& path) {
    std::string entry = utf8(path);
    while (entry.size() > 1 && entry.back() == '/') {
        entry.pop_back();
    }
    return entry;
}

// Stats the folder entry itself: a link where a folder belongs is never followed.
bool lstatPath(const QString& path, struct stat& info) {
    return ::lstat(entryPath(path).c_str(), &info) == 0;
}

bool chmodPath(const QString& path, mode_t mode) {
    return diag::chmodEntry(utf8(path), mode);
}

bool chownToRoot(const QString& path) {
    return diag::chownEntryToRoot(utf8(path));
}

bool isRootFolderWithMode(const struct stat& info, mode_t mode) {
    return S_ISDIR(info.st_mode) && info.st_mode == mode && info.st_gid == 0 && info.st_uid == 0;
}

void setValue(QDomElement& element, const QString& value) {
    element.setAttribute("Value", value);
}

}  // namespace

CDiagFile::CDiagFile(const QString& path, const QString& repairPath, const unsigned& mode, bool critical) {
    addChildItem(new CDiagFilePath(path, repairPath, critical));
    addChildItem(new CDiagFileMode(path, mode));
    addChildItem(new CDiagFileGID(path));
    addChildItem(new CDiagFileUID(path));
}

CDiagRepairFile::CDiagRepairFile(const QString& repairPath) {
    addChildItem(new CDiagRepairFilePath(repairPath));
}

CDiagFilePath::CDiagFilePath(const QString& path, const QString& repairPath, bool critical)
    : CDiagItem(critical), m_path(path), m_repairPath(repairPath) {
    diag::addCheckedFile(utf8(m_path));
}

CDiagFilePath::~CDiagFilePath() {
    diag::removeCheckedFile(utf8(m_path));
}

void CDiagFilePath::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, m_path);
}

CDiagItem::EVerificationStatus CDiagFilePath::doSelfCheck() const {
    struct stat info;
    return statPath(m_path, info) ? Ok : failureStatus();
}

bool CDiagFilePath::doSelfRepair() const {
    // Replaces whatever is at the path (a planted link included) in one rename, and only from a
    // repair copy that no one but root can have changed.
    const std::string path = utf8(m_path);
    return diag::installCopy(utf8(m_repairPath), PackageInfo::g_installPath, path, diag::folderTopFor(path));
}

CDiagFileMode::CDiagFileMode(const QString& path, const unsigned& mode) : m_path(path), m_mode(mode) {}

void CDiagFileMode::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, QString::number(m_mode));
}

CDiagItem::EVerificationStatus CDiagFileMode::doSelfCheck() const {
    struct stat info;
    return statPath(m_path, info) && info.st_mode == m_mode ? Ok : Failed;
}

bool CDiagFileMode::doSelfRepair() const {
    return chmodPath(m_path, static_cast<mode_t>(m_mode & 07777));
}

CDiagFileOwn::CDiagFileOwn(const QString& path) : m_path(path) {}

bool CDiagFileOwn::prepare() {
    struct stat info;
    if (!statPath(m_path, info)) {
        return false;
    }
    m_gid = info.st_gid;
    m_uid = info.st_uid;
    return true;
}

bool CDiagFileOwn::doSelfRepair() const {
    return chownToRoot(m_path);
}

void CDiagFileGID::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, QString::number(m_gid));
}

void CDiagFileUID::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, QString::number(m_uid));
}

CDiagFolder::CDiagFolder(const QString& path) : m_path(path) {}

void CDiagFolder::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, m_path);
}

CDiagItem::EVerificationStatus CDiagFolder::doSelfCheck() const {
    struct stat info;
    return lstatPath(m_path, info) && isRootFolderWithMode(info, S_IFDIR | 0755) ? Ok : Failed;
}

bool CDiagFolder::doSelfRepair() const {
    struct stat info;
    // A link where the folder belongs is removed, never followed: the folder is made in its place.
    if (lstatPath(m_path, info) && S_ISLNK(info.st_mode) && ::unlink(entryPath(m_path).c_str()) != 0) {
        return false;
    }
    if (!QDir().exists(m_path) && !QDir().mkpath(m_path)) {
        return false;
    }
    return chmodPath(m_path, 0755) && chownToRoot(m_path);
}

CDiagTmpFolder::CDiagTmpFolder(const QString& path) : m_path(path) {}

void CDiagTmpFolder::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, m_path);
}

CDiagItem::EVerificationStatus CDiagTmpFolder::doSelfCheck() const {
    struct stat info;
    // A link is not a folder: it passes, and its target is never looked at.
    if (!lstatPath(m_path, info) || !S_ISDIR(info.st_mode)) {
        return Ok;
    }
    return isRootFolderWithMode(info, S_IFDIR | 0775) ? Ok : Failed;
}

bool CDiagTmpFolder::doSelfRepair() const {
    struct stat info;
    if (!lstatPath(m_path, info) || !S_ISDIR(info.st_mode)) {
        return true;
    }
    return chmodPath(m_path, 0775) && chownToRoot(m_path);
}

CDiagRepairFilePath::CDiagRepairFilePath(const QString& repairPath) : m_repairPath(repairPath) {}

void CDiagRepairFilePath::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, m_repairPath);
}

CDiagItem::EVerificationStatus CDiagRepairFilePath::doSelfCheck() const {
    // A repair copy that another user could have changed is as good as none: it is never copied.
    // The install folder above the repair tree is a row of its own, repaired before any copy.
    const std::string repair = utf8(m_repairPath);
    struct stat info;
    return ::stat(repair.c_str(), &info) == 0 && diag::isTrustedSource(repair, PackageInfo::g_installPath + "/repair")
               ? Ok
               : Failed;
}
