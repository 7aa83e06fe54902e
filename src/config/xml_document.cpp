// Loading and saving the settings file through the lock's own descriptor, with a backup copy
// that stands in for a file whose save was cut short.
#include "config/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/logger.h"
#include "config/save_calls.h"

namespace VEXConfig {

namespace {

int reserveSpace(int fd, off_t length) {
    int rc;
    do {
        rc = ::posix_fallocate(fd, 0, length);
    } while (rc == EINTR);
    return rc;
}

// A document that begins with an end tag never parses: the file starts so while it is rewritten.
const char kUnfinished[2] = {'<', '/'};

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

// Reads the file at `path` unless it is a symbolic link.
bool readNoFollow(const std::string& path, std::string& content) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return false;
    }
    const bool read = readWhole(fd, content);
    ::close(fd);  // another description: the lock's own stays as it is
    return read;
}

bool parseText(pugi::xml_document& doc, const std::string& content) {
    return static_cast<bool>(doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_auto));
}

// The space is reserved first, so a full disk or a size limit fails before a byte is written.
bool reserve(int fd, off_t length) {
    if (length == 0) {
        return true;
    }
    const int rc = saveCalls().reserve(fd, length);
    return rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
}

bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = saveCalls().pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sync(int fd) {
    int rc;
    do {
        rc = saveCalls().fsync(fd);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

bool truncate(int fd, off_t length) {
    int rc;
    do {
        rc = saveCalls().ftruncate(fd, length);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

// Makes a rename in the folder of `path` durable.
bool syncFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    const bool synced = sync(fd);
    ::close(fd);
    return synced;
}

// Replaces the backup copy as a whole: a new file, synced, renamed over the old copy.
bool writeBackup(const std::string& backup, const std::string& text) {
    const std::string temporary = backup + ".tmp";
    ::unlink(temporary.c_str());  // left by a save cut short; unlink never follows a link
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return false;
    }
    bool written =
        reserve(fd, static_cast<off_t>(text.size())) && writeAll(fd, text.data(), text.size(), 0) && sync(fd);
    ::close(fd);
    written = written && saveCalls().rename(temporary.c_str(), backup.c_str()) == 0 && syncFolder(backup);
    if (!written) {
        ::unlink(temporary.c_str());
    }
    return written;
}

// Rewrites the file in place. From the first write to the last the file begins with an end
// tag, so a save cut short anywhere leaves a file that does not parse (and the backup copy is
// read instead), never a mix of old and new text.
bool rewriteInPlace(int fd, const std::string& text) {
    const off_t length = static_cast<off_t>(text.size());
    if (text.size() < sizeof(kUnfinished)) {
        return writeAll(fd, text.data(), text.size(), 0) && truncate(fd, length) && sync(fd);
    }
    const std::size_t head = sizeof(kUnfinished);
    return reserve(fd, length) && writeAll(fd, kUnfinished, head, 0) && sync(fd) &&
           writeAll(fd, text.data() + head, text.size() - head, static_cast<off_t>(head)) && truncate(fd, length) &&
           sync(fd) && writeAll(fd, text.data(), head, 0) && sync(fd);
}

}  // namespace

SaveCalls& saveCalls() {
    static SaveCalls calls{reserveSpace, ::pwrite, ::ftruncate, ::fsync, ::rename};
    return calls;
}

XmlDocument::XmlDocument(const std::string& path) : m_path(path), m_fileLock(path.c_str()) {
    if (!load()) {
        TVL_LOG_ERROR("Failed to read config XML from: " << m_path);
    }
}

bool XmlDocument::load() {
    TVL_LOG_DEBUG("Loading XML document from '" << m_path << "'");
    ScopedFileUnlock unlock(m_fileLock);
    m_fileLock.LockRead();  // a file that cannot be locked is still read
    return parse();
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
    std::string content;
    const bool readable = readCurrentFile(content);
    if (readable && parseText(m_doc, content)) {
        return true;
    }
    if (!readable) {
        m_doc.reset();
    }
    std::string copy;
    DomDocument backup;
    if (!m_path.empty() && readNoFollow(backupPath(), copy) && parseText(backup, copy)) {
        m_doc.reset(backup);
        TVL_LOG_WARNING("[XmlDocument] " << m_path << " does not parse; its backup copy " << backupPath()
                                         << " was loaded instead");
        return true;
    }
    return false;
}

bool XmlDocument::readCurrentFile(std::string& content) {
    if (m_path.empty()) {
        return false;
    }
    if (m_fileLock.followPath(false)) {
        return readWhole(m_fileLock.descriptor(), content);
    }
    return readNoFollow(m_path, content);  // a file this process may only read
}

bool XmlDocument::save() {
    TVL_LOG_DEBUG("Saving XML document to '" << m_path << "'");
    XMLStringWriter writer;
    m_doc.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    // The file now at the path: a file replaced or removed since it was opened gets the save.
    if (m_path.empty() || !m_fileLock.followPath(true)) {
        return false;
    }
    return writeBackup(backupPath(), writer.str()) && rewriteInPlace(m_fileLock.descriptor(), writer.str());
}

DomNode XmlDocument::getNode(const std::string& path) {
    return m_doc.getNode(path);
}

}  // namespace VEXConfig
