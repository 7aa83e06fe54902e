// The main settings item: the file read and validated by the configuration library, and its
// replacement by the repair copy without a moment where the product has no settings file.
#include "diagnostic/diag_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDomElement>
#include <exception>
#include <mutex>
#include <vector>

#include "common/logger.h"
#include "common/package_info.h"
#include "config/config.h"
#include "config/xml_document.h"
#include "diagnostic/cmn_filesystem.h"

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies `source` into a new file beside `destination` with the permission bits `mode`, synced
// to disk; returns the new file's path, or an empty one with errno set (nothing is left behind).
std::string stageCopy(const std::string& source, const std::string& destination, mode_t mode) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return std::string();
    }
    std::string name = destination + ".XXXXXX";
    const int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        close(in);
        errno = error;
        return std::string();
    }
    bool ok = fchmod(out, mode) == 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(out, buffer, static_cast<size_t>(n));
    }
    ok = ok && fsync(out) == 0;
    int error = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    close(in);
    if (!ok) {
        unlink(name.c_str());
        errno = error;
        return std::string();
    }
    return name;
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
        // The repair copy goes beside the file first and then takes its place in one rename, so
        // the agent finds the old file or the new one, and a copy that cannot be made (no repair
        // copy, a full disk) leaves the old file where it was.
        const std::string staged = stageCopy(m_repairPath, m_path, m_mode & 07777);
        if (staged.empty()) {
            const int error = errno;
            if (!files->fileExists(m_path)) {
                TVL_LOG_ERROR("FAILED Remove " << m_path << ": " << strerror(ENOENT));
            }
            TVL_LOG_ERROR("FAILED copy " << m_path << ": " << strerror(error));
            return false;
        }
        if (rename(staged.c_str(), m_path.c_str()) != 0) {
            const int error = errno;
            unlink(staged.c_str());
            TVL_LOG_ERROR("FAILED Remove " << m_path << ": " << strerror(error));
            TVL_LOG_ERROR("FAILED copy " << m_path << ": " << strerror(error));
            return false;
        }
        TVL_LOG_INFO("Remove settings: OK");
        TVL_LOG_INFO("Copy from repair settings : OK");
        if (!files->chmod(m_path, static_cast<uint16_t>(m_mode))) {
            const int error = errno;
            TVL_LOG_ERROR("FAILED chmod " << m_path << " to " << m_mode << ": " << strerror(error));
            return false;
        }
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
