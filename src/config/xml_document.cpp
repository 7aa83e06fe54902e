// Loading and saving the settings file through the lock's own descriptor.
#include "config/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/logger.h"

namespace VEXConfig {

namespace {

bool readWhole(int fd, std::string& content) {
    content.clear();
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof(buffer), offset);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// Replaces the file's content in place. The space is reserved first, so a full disk or a size
// limit fails the save before the first byte of the old content is overwritten.
bool replaceContent(int fd, const std::string& text) {
    const off_t length = static_cast<off_t>(text.size());
    if (length > 0) {
        int rc;
        do {
            rc = ::posix_fallocate(fd, 0, length);
        } while (rc == EINTR);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            return false;
        }
    }
    off_t offset = 0;
    while (offset < length) {
        const ssize_t n = ::pwrite(fd, text.data() + offset, static_cast<std::size_t>(length - offset), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        offset += n;
    }
    int rc;
    do {
        rc = ::ftruncate(fd, length);
    } while (rc == -1 && errno == EINTR);
    return rc == 0 && ::fsync(fd) == 0;
}

}  // namespace

XmlDocument::XmlDocument(const std::string& path) : m_path(path), m_fileLock(path.c_str()) {
    if (!load()) {
        TVL_LOG_ERROR("Failed to read config XML from: " << m_path);
    }
}

bool XmlDocument::load() {
    TVL_LOG_DEBUG("Loading XML document from '" << m_path << "'");
    m_fileLock.LockRead();
    const bool parsed = parse();
    m_fileLock.Unlock();
    return parsed;
}

bool XmlDocument::reload() {
    TVL_LOG_DEBUG("Reloading XML document at '" << m_path << "'");
    return parse();
}

bool XmlDocument::parse() {
    m_parsed = parseFile();
    return m_parsed;
}

bool XmlDocument::parseFile() {
    const int fd = m_fileLock.descriptor();
    if (fd == -1) {
        // No descriptor (the file could not be opened read-write): there is no lock to lose.
        return static_cast<bool>(m_doc.load_file(m_path.c_str(), pugi::parse_default, pugi::encoding_auto));
    }
    std::string content;
    if (!readWhole(fd, content)) {
        m_doc.reset();
        return false;
    }
    return static_cast<bool>(
        m_doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_auto));
}

bool XmlDocument::save() {
    TVL_LOG_DEBUG("Saving XML document to '" << m_path << "'");
    XMLStringWriter writer;
    m_doc.save(writer, "\t", pugi::format_default, pugi::encoding_auto);

    int fd = m_fileLock.descriptor();
    bool ownDescriptor = false;
    if (fd == -1) {
        if (m_path.empty()) {
            return false;
        }
        do {
            fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        } while (fd == -1 && errno == EINTR);
        if (fd == -1) {
            return false;
        }
        ownDescriptor = true;
    }
    const bool written = replaceContent(fd, writer.str());
    if (ownDescriptor) {
        ::close(fd);
    }
    return written;
}

DomNode XmlDocument::getNode(const std::string& path) {
    return m_doc.getNode(path);
}

}  // namespace VEXConfig
