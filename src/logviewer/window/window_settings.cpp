// The window's settings file and the check that keeps root from using one that another user controls.
#include "logviewer/window/window_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/logger.h"

namespace {

// The folder Qt keeps user settings in (QSettings::setPath, XDG_CONFIG_HOME or ~/.config), found
// through settings of a fresh made-up organisation: that file cannot exist, so nothing is read.
QString userSettingsFolder() {
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope,
                          QStringLiteral("tvl-probe-") + QUuid::createUuid().toString(QUuid::Id128), QString());
    return QFileInfo(probe.fileName()).absolutePath();
}

}  // namespace

bool isRootsOwnPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    std::vector<std::string> parts{"/"};
    for (size_t start = 1; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            parts.push_back((parts.size() == 1 ? std::string() : parts.back()) + "/" + path.substr(start, end - start));
        }
        start = end + 1;
    }
    bool othersMayCreate = false;  // in the folder above: sticky and writable by others
    for (const std::string& part : parts) {
        struct stat info {};
        if (::lstat(part.c_str(), &info) != 0) {
            // Root creates what is missing, unless someone else could create it first.
            return errno == ENOENT && !othersMayCreate;
        }
        if (S_ISLNK(info.st_mode) || info.st_uid != 0) {
            return false;
        }
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) {
            return false;
        }
        othersMayCreate = othersWrite;
    }
    return true;
}

std::unique_ptr<QSettings> openWindowSettings() {
    if (::geteuid() == 0) {
        const QString file =
            userSettingsFolder() + QStringLiteral("/%1/%2.conf")
                                       .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName());
        if (!isRootsOwnPath(QFileInfo(file).absoluteFilePath().toStdString())) {
            TVL_LOG_WARNING("[openWindowSettings] " << file.toStdString()
                                                    << " or a folder above it is not root's own: the window "
                                                       "sizes take their defaults and are not saved");
            return nullptr;
        }
    }
    return std::make_unique<QSettings>();
}
