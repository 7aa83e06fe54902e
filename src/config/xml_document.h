// VEXConfig::CCfgStorage and its one implementation XmlDocument: an XML file kept in memory,
// loaded and saved under the file's own lock.
#pragma once

#include <mutex>
#include <pugixml.hpp>
#include <string>

#include "common/package_info.h"
#include "config/dom_node.h"
#include "config/file_lock.h"

namespace VEXConfig {

// The product's main settings file (internal linkage, like the install path it is built from).
static const std::string KSV_XML_PATH = PackageInfo::g_installPath + "/etc/TARVEL.xml";

class CCfgStorage {
public:
    virtual ~CCfgStorage() = default;
    virtual bool load() = 0;
    virtual bool save() = 0;
    virtual bool reload() = 0;
    virtual DomNode getNode(const std::string& path) = 0;
};

// Parses its file once, at construction. Callers hold the file lock and the mutexes around
// reads and writes of the tree: a reader takes the file's read lock, then accessMutex(); a
// writer the read lock, then the write lock, then accessMutex() and writeMutex() together.
class XmlDocument : public CCfgStorage {
public:
    explicit XmlDocument(const std::string& path);
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses the file under its read lock. A file that does not parse (a save cut short by a
    // crash leaves it so) is replaced in memory by its backup copy, with a WARNING.
    bool load() override;
    // Writes the whole tree to the file now at the path (never through a symbolic link);
    // takes no lock. First the backup copy is written and synced, then the file is rewritten
    // in place (same inode, so other processes' locks hold) so that it does not parse until
    // the new text is complete: whenever the process dies, the file or its backup holds the
    // old or the new text. False when any step fails; nothing is changed before the space is
    // reserved.
    bool save() override;
    // Parses the file again, as load() does, without any lock.
    bool reload() override;
    // Empty path: the root element; otherwise resolved from the document node.
    DomNode getNode(const std::string& path) override;
    virtual FileLock& XMLFileLock() { return m_fileLock; }

    std::mutex& accessMutex() { return m_accessMutex; }
    std::mutex& writeMutex() { return m_writeMutex; }
    const std::string& path() const { return m_path; }
    // The backup copy next to the file: its path followed by ".bak".
    std::string backupPath() const { return m_path + ".bak"; }
    // Whether the last load() or reload() parsed the file.
    bool parsed() const { return m_parsed; }

private:
    bool parse();
    bool parseFile();
    bool readCurrentFile(std::string& content);

    std::mutex m_accessMutex;
    std::mutex m_writeMutex;
    DomDocument m_doc;
    const std::string m_path;
    FileLock m_fileLock;
    bool m_parsed = false;
};

}  // namespace VEXConfig
