// Checks and repairs of installed files and folders: one file-system call or command each.
#include "diagnostic/file_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDomElement>
#include <QFile>

#include "diagnostic/command_runner.h"

namespace {

bool statPath(const QString& path, struct stat& info) {
    return ::stat(path.toUtf8().constData(), &info) == 0;
}

bool chmodPath(const QString& path, mode_t mode) {
    return ::chmod(path.toUtf8().constData(), mode) == 0;
}

bool chownToRoot(const QString& path) {
    return ::chown(path.toUtf8().constData(), 0, 0) == 0;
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
    : CDiagItem(critical), m_path(path), m_repairPath(repairPath) {}

void CDiagFilePath::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    setValue(element, m_path);
}

CDiagItem::EVerificationStatus CDiagFilePath::doSelfCheck() const {
    return QFile::exists(m_path) ? Ok : failureStatus();
}

bool CDiagFilePath::doSelfRepair() const {
    // The paths travel as arguments of their own, never through a shell.
    const std::string repair = m_repairPath.toUtf8().toStdString();
    const std::string path = m_path.toUtf8().toStdString();
    return diag::runCommand({"cp", "-Pf", repair, path}) == 0;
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
    return chmodPath(m_path, m_mode & 07777);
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
    return statPath(m_path, info) && isRootFolderWithMode(info, S_IFDIR | 0755) ? Ok : Failed;
}

bool CDiagFolder::doSelfRepair() const {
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
    if (!statPath(m_path, info) || !S_ISDIR(info.st_mode)) {
        return Ok;
    }
    return isRootFolderWithMode(info, S_IFDIR | 0775) ? Ok : Failed;
}

bool CDiagTmpFolder::doSelfRepair() const {
    if (!QDir().exists(m_path)) {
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
    return QFile::exists(m_repairPath) ? Ok : Failed;
}
