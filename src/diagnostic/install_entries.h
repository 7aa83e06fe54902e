// How the repairs, run as root, reach the installation's entries without being led elsewhere by
// a link or a folder another user can change: the entries the install trusts, descriptor-based
// mode and owner changes, and new files (or links) built beside their path and renamed into place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace diag {

// Owned by root and writable by nobody else (neither group nor others).
bool onlyRootCanChange(const struct stat& info);

// Whether every folder from `top` down to the folder holding `path` is a real folder (no link)
// that only root can change. `path` must lie below `top` (or be `top`'s own entry).
bool foldersOnlyRootCanChange(const std::string& path, const std::string& top);

// The folder from which the folders above an entry of the table are vouched for: the install
// path for the entries below it; the entry's own folder for the install folder itself and for
// the system files the table names.
std::string folderTopFor(const std::string& path);

// Records the paths of the installed files the table checks, for as long as their items live: a
// link in the table is trusted only when it leads to one of them.
void addCheckedFile(const std::string& path);
void removeCheckedFile(const std::string& path);

// The entry that the install's `path` stands for: `path` itself when it is no link, the canonical
// target of a link that resolves inside the install path to a checked file through folders only
// root can change; empty for any other link, or when nothing is there.
std::string trustedEntry(const std::string& path);

// Stats the entry `path` stands for (see trustedEntry). False, as for a missing file, when `path`
// is a link that is not trusted, lies below a link where a folder belongs, or is a file with more
// than one hard link: the install cannot vouch for such an entry, and its row is repaired by
// replacing it.
bool statTrustedEntry(const std::string& path, struct stat& info);

// Sets the permission bits, or the owner 0:0, of the regular file or folder that `path` stands
// for, through a descriptor of that very entry: never through a link that is not trusted, never
// on a file with more than one hard link, and only when the folders above it (see folderTopFor)
// are real folders only root can change, so no link can have been put on the way since the
// check. False (errno set) when refused or failing.
bool chmodEntry(const std::string& path, mode_t mode);
bool chownEntryToRoot(const std::string& path);

// Whether `source` may be copied into place as root: a regular file or a link, owned by root and
// writable by nobody else, in folders that only root can change from `top` down. When not, errno
// is ENOENT for a missing source and EPERM for one that is not trusted.
bool isTrustedSource(const std::string& source, const std::string& top);

// A new file created beside `destination` (never an existing entry, never through a link), which
// replaces `destination` in one rename when committed and is removed otherwise.
class StagedFile {
public:
    explicit StagedFile(const std::string& destination);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when the file could not be created (errno set).
    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    bool write(const char* data, size_t size);
    // Copies the whole of the open file `in`; false on a read or write error or when fewer bytes
    // than `expectedSize` arrived (errno set).
    bool copyFrom(int in, off_t expectedSize);
    // Flushes the content to disk and closes the file.
    bool finish();
    // Renames the file over the destination (a link there is replaced, not followed).
    bool commit();

private:
    std::string m_destination;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// Puts a copy of `source` at `destination` as root: a regular file keeps the source's permission
// bits and gets owner 0:0, a link is restored as the same link. The copy is made in a new file beside the
// destination, synced and compared in size with the source, then renamed over the destination, so
// a failed or short copy leaves the old entry. Refused when the source is not trusted (see
// isTrustedSource, below `sourceTop`) or when the destination's folders from `destinationTop`
// down are not folders only root can change.
bool installCopy(const std::string& source, const std::string& sourceTop, const std::string& destination,
                 const std::string& destinationTop);

}  // namespace diag
