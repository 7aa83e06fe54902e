// The main settings item: the file read and validated by the configuration library, and its
// replacement by the repair copy without a moment where the product has no settings file.
#include "diagnostic/diag_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <exception>
#include <mutex>

#include "common/logger.h"
#include "common/package_info.h"
#include "config/config.h"
#include "config/xml_document.h"
#include "diagnostic/cmn_filesystem.h"
#include "diagnostic/install_entries.h"

namespace {

// Copies the repair copy into `staged` with the permission bits of `mode` set through the
// file-operation object on the new file's own descriptor; errno set on failure.
bool stageRepairCopy(const std::string& source, diag::StagedFile& staged, uint32_t mode, bool& chmodFailed) {
    if (!diag::isTrustedSource(source, PackageInfo::g_installPath)) {
        return false;
    }
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info;
    bool ok = fstat(in, &info) == 0 && S_ISREG(info.st_mode) && staged.valid() && staged.copyFrom(in, info.st_size);
    int error = errno;
    close(in);
    if (ok && !cmn::filesystem::GetFilesystem()->chmod("/proc/self/fd/" + std::to_string(staged.fd()),
                                                       static_cast<uint16_t>(mode))) {
        chmodFailed = true;
        ok = false;
        error = errno;
    }
    if (ok && !staged.finish()) {
        ok = false;
        error = errno;
    }
    errno = error;
    return ok;
}

// Whether the file at `path` (in a folder only root can change) is a well-formed XML document.
bool parsesAsXml(const std::string& path) {
    QFile file(QString::fromStdString(path));
    QDomDocument document;
    return file.open(QIODevice::ReadOnly) && document.setContent(&file);
}

}  // namespace

CDiagMainConf::CDiagMainConf(const std::string& path, const std::string& repairPath, const char* name, uint32_t mode)
    : CDiagItem(true), m_path(path), m_repairPath(repairPath), m_name(name), m_mode(mode) {}

void CDiagMainConf::xmlWriteSelf(QDomElement& element) const {
    CDiagItem::xmlWriteSelf(element);
    element.setAttribute("Name", QString::fromUtf8(m_name));
}

CDiagItem::EVerificationStatus CDiagMainConf::doSelfCheck() const {
    try {
        // Before anything opens the file: the document's lock would create a missing one.
        if (!cmn::filesystem::GetFilesystem()->fileExists(m_path)) {
            m_missing = true;
            return CriticalFailed;
        }
        return readsAsSettings() ? Ok : CriticalFailed;
    } catch (const std::exception& error) {
        TVL_LOG_ERROR("Main settings check failed: " << error.what());
        return CriticalFailed;
    }
}

bool CDiagMainConf::readsAsSettings() const {
    VEXConfig::XmlDocument document(m_path);
    FileLock& lock = document.XMLFileLock();
    lock.LockWrite();
    document.reload();
    lock.Unlock();
    lock.LockRead();
    bool valid = false;
    {
        std::lock_guard<std::mutex> reading(document.accessMutex());
        VEXConfig::DomNode node = document.getNode("").root();
        valid = Config::Instance()->read(node);
    }
    lock.Unlock();
    return valid;
}

bool CDiagMainConf::doSelfRepair() const {
    TVL_LOG_DEBUG("Repair main settings");
    if (m_missing && doSelfCheck() == Ok) {
        return true;
    }
    try {
        const cmn::filesystem::IFilesystem* files = cmn::filesystem::GetFilesystem();
        // The repair copy goes beside the file first, with its mode, and takes its place in one
        // rename only once it reads as settings, so the agent finds the old file or the new one,
        // and a copy that cannot be made (no repair copy, a full disk) or read leaves the old file.
        diag::StagedFile staged(m_path);
        bool chmodFailed = false;
        if (!stageRepairCopy(m_repairPath, staged, m_mode, chmodFailed)) {
            const int error = errno;
            if (chmodFailed) {
                TVL_LOG_ERROR("FAILED chmod " << m_path << " to " << m_mode << ": " << strerror(error));
                return false;
            }
            if (!files->fileExists(m_path)) {
                TVL_LOG_ERROR("FAILED Remove " << m_path << ": " << strerror(ENOENT));
            }
            TVL_LOG_ERROR("FAILED copy " << m_path << ": " << strerror(error));
            return false;
        }
        if (!parsesAsXml(staged.path())) {
            TVL_LOG_ERROR("FAILED copy " << m_path << ": the repair copy does not read as settings");
            return false;
        }
        if (!staged.commit()) {
            const int error = errno;
            TVL_LOG_ERROR("FAILED Remove " << m_path << ": " << strerror(error));
            TVL_LOG_ERROR("FAILED copy " << m_path << ": " << strerror(error));
            return false;
        }
        TVL_LOG_INFO("Remove settings: OK");
        TVL_LOG_INFO("Copy from repair settings : OK");
        TVL_LOG_INFO("chmod settings to" << m_mode << " ok");
        return true;
    } catch (const std::exception& error) {
        TVL_LOG_ERROR("Main settings repair failed: " << error.what());
        return false;
    }
}

CDiagSettings::CDiagSettings() {
    addChildItem(new CDiagMainConf(PackageInfo::g_installPath + "/etc/TARVEL.xml",
                                   PackageInfo::g_installPath + "/repair/etc/TARVEL.xml", "TARVEL.xml", 0100644));
}
