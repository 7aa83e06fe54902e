// Helpers of the diagnostics tests that work on the real install path and the fixed system
// folders: they run only in a private mount namespace (tools/run-isolated), where the install
// path and every fixed folder the table names lie on tmpfs mounts of the test's own.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/package_info.h"
#include "diagnostic/diag_files.h"
#include "diagnostic/file_items.h"
#include "scantap-host/mount_namespace.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace diagtest {

namespace fs = std::filesystem;

inline const std::string& install() {
    return PackageInfo::g_installPath;
}

// The system folders of the table's absolute rows, beside /etc/init.d which run-isolated covers.
inline const std::vector<std::string>& systemFolders() {
    static const std::vector<std::string> folders = {"/etc/systemd/system", "/usr/share/polkit-1/actions",
                                                     "/etc/udev/rules.d", "/etc/init.d"};
    return folders;
}

inline bool onTmpfs(const std::string& path) {
    struct statfs info;
    return statfs(path.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// Whether this process runs in a private mount namespace. A test program that re-ran itself as
// the first process of a private pid namespace (where no parent is left to compare with) checked
// that before and says so in TVL_DIAG_PRIVATE_MOUNTS.
inline bool inPrivateMounts() {
    return scantap_host::inPrivateMountNamespace() || (getpid() == 1 && getenv("TVL_DIAG_PRIVATE_MOUNTS") != nullptr);
}

// Mounts a fresh tmpfs over each system folder (once per process); true when the process runs
// where that is safe and every folder is covered.
inline bool isolateSystemFolders() {
    static const bool done = [] {
        if (!inPrivateMounts() || !onTmpfs(install())) {
            return false;
        }
        for (const std::string& folder : systemFolders()) {
            if (!onTmpfs(folder) && mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755") != 0) {
                return false;
            }
        }
        return true;
    }();
    return done;
}

#define SKIP_UNLESS_ISOLATED()                                                                            \
    do {                                                                                                  \
        if (!diagtest::isolateSystemFolders()) {                                                          \
            GTEST_SKIP() << "runs only in a private mount namespace as root (ctest, tools/run-isolated)"; \
        }                                                                                                 \
    } while (0)

// Empties the install path and the system folders, and gives the install folder its mode back.
inline void clearInstall() {
    std::vector<std::string> folders = systemFolders();
    folders.push_back(install());
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove_all(entry.path());
        }
    }
    chmod(install().c_str(), 0755);
    chown(install().c_str(), 0, 0);
}

// Sets PATH to a folder holding only `cp` and the named dummy commands while it lives, so the
// table sees exactly those commands as installed.
class ScopedCommands {
public:
    explicit ScopedCommands(const std::vector<std::string>& commands) {
        const char* old = getenv("PATH");
        m_old = old != nullptr ? old : "";
        symlink("/usr/bin/cp", m_bin.file("cp").c_str());
        for (const std::string& name : commands) {
            const std::string path = m_bin.write(name, "#!/bin/sh\nexit 0\n");
            chmod(path.c_str(), 0755);
        }
        setenv("PATH", m_bin.path().c_str(), 1);
    }
    ~ScopedCommands() { setenv("PATH", m_old.c_str(), 1); }
    ScopedCommands(const ScopedCommands&) = delete;
    ScopedCommands& operator=(const ScopedCommands&) = delete;

private:
    TempDir m_bin;
    std::string m_old;
};

// Runs `action` in a forked child as the non-root user `uid` (group `uid` too, no supplementary
// groups), as another user of the machine would; true when it returned true.
template <typename Action>
bool asUser(uid_t uid, Action action) {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) {
            _exit(2);
        }
        _exit(action() ? 0 : 1);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the test body in `folder` as the working folder.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// One row of a built table, read back from its items.
struct Row {
    enum Kind { Folder, TmpFolder, File } kind;
    std::string path;
    std::string repairPath;  // files only
    unsigned mode = 0;       // files only
    bool critical = false;   // files only
    const CDiagFile* file = nullptr;
    const CDiagItem* folder = nullptr;
};

inline std::string attribute(const CDiagItem& item, const char* name) {
    QDomDocument document;
    QDomElement element = document.createElement("x");
    item.xmlWriteSelf(element);
    return element.attribute(name).toStdString();
}

inline std::vector<Row> rowsOf(const CDiagFiles& table) {
    std::vector<Row> rows;
    const auto& items = table.childItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const CDiagItem* item = items[i].get();
        if (dynamic_cast<const CDiagFolder*>(item) != nullptr) {
            rows.push_back({Row::Folder, attribute(*item, "Value"), "", 0, false, nullptr, item});
        } else if (dynamic_cast<const CDiagTmpFolder*>(item) != nullptr) {
            rows.push_back({Row::TmpFolder, attribute(*item, "Value"), "", 0, false, nullptr, item});
        } else {
            const auto* repair = dynamic_cast<const CDiagRepairFile*>(item);
            const auto* file = i + 1 < items.size() ? dynamic_cast<const CDiagFile*>(items[i + 1].get()) : nullptr;
            if (repair == nullptr || file == nullptr) {
                ADD_FAILURE() << "item " << i << " is neither a folder nor a repair copy followed by its file";
                return rows;
            }
            const auto& leaves = file->childItems();
            rows.push_back({Row::File, attribute(*leaves[0], "Value"), attribute(*repair->childItems()[0], "Value"),
                            static_cast<unsigned>(std::stoul(attribute(*leaves[1], "Value"))), leaves[0]->isCritical(),
                            file, nullptr});
            ++i;
        }
    }
    return rows;
}

// Writes a file with exactly `mode` and owner 0:0, making missing parents.
inline void putFile(const std::string& path, unsigned mode, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    chmod(path.c_str(), mode & 07777);
    chown(path.c_str(), 0, 0);
}

// A correct installation of `rows`: folders 0755 root, files and their repair copies with their
// modes, the temporary folders absent.
inline void stageInstall(const std::vector<Row>& rows) {
    clearInstall();
    for (const Row& row : rows) {
        if (row.kind == Row::Folder) {
            fs::create_directories(row.path);
            chmod(row.path.c_str(), 0755);
            chown(row.path.c_str(), 0, 0);
        } else if (row.kind == Row::File) {
            putFile(row.repairPath, row.mode, "repair copy of " + row.path + "\n");
            putFile(row.path, row.mode, "installed " + row.path + "\n");
        }
    }
}

}  // namespace diagtest
