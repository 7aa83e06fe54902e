// The POSIX file operations and the process-wide instance of the filesystem layer.
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include "diagnostic/cmn_filesystem.h"

namespace cmn {
namespace filesystem {

namespace {

std::unique_ptr<IFilesystem> g_filesystem;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
bool g_initFailed = false;

constexpr size_t kMaxChunk = 1024 * 1024;
// For sources that report size 0 (empty files, and special files whose content has no size).
constexpr size_t kUnsizedChunk = 64 * 1024;

void InitFilesystem() {
    g_filesystem.reset(new (std::nothrow) pvt::Filesystem());
    g_initFailed = g_filesystem == nullptr;
}

void ensureInitialised() {
    const int rc = pthread_once(&g_once, InitFilesystem);
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "filesystem initialisation");
    }
    if (g_initFailed) {
        throw std::system_error(ENOMEM, std::generic_category(), "filesystem initialisation");
    }
}

// The flag is shared with another thread that may set it at any time.
void clearCancel(bool* cancel) {
    if (cancel != nullptr) {
        __atomic_store_n(cancel, false, __ATOMIC_RELEASE);
    }
}

bool cancelled(const bool* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE);
}

// Copies `source` to `destination` in chunks; true when the whole source arrived.
bool copyStream(FILE* source, FILE* destination, size_t chunk, const bool* cancel) {
    std::vector<char> buffer(chunk, 0);
    for (;;) {
        if (cancelled(cancel)) {
            return false;
        }
        const size_t got = std::fread(buffer.data(), 1, chunk, source);
        if (std::fwrite(buffer.data(), 1, got, destination) != got) {
            return false;
        }
        if (got < chunk) {
            return std::feof(source) != 0;
        }
    }
}

}  // namespace

IFilesystem* GetFilesystem() {
    ensureInitialised();
    return g_filesystem.get();
}

namespace pvt {

std::unique_ptr<IFilesystem> ReplaceFilesystem(std::unique_ptr<IFilesystem> replacement) {
    ensureInitialised();  // a later first GetFilesystem must not overwrite the replacement
    std::unique_ptr<IFilesystem> previous = std::move(g_filesystem);
    g_filesystem = std::move(replacement);
    return previous;
}

bool Filesystem::readOnly(const std::string& path) const {
    return ::access(path.c_str(), W_OK) != 0;
}

bool Filesystem::fileExists(const std::string& path) const {
    return ::access(path.c_str(), F_OK) == 0;
}

bool Filesystem::moveFile(const std::string& source, const std::string& destination, bool* cancel) const {
    clearCancel(cancel);
    if (::rename(source.c_str(), destination.c_str()) == 0) {
        return true;
    }
    if (!copyFile(source, destination, cancel)) {
        return false;
    }
    if (removeFile(source)) {
        return true;
    }
    const int error = errno;
    removeFile(destination);
    errno = error;
    return false;
}

bool Filesystem::copyFile(const std::string& source, const std::string& destination, bool* cancel) const {
    clearCancel(cancel);
    FILE* in = std::fopen(source.c_str(), "re");
    if (in == nullptr) {
        return false;
    }
    struct ::stat info;
    struct ::stat existing;
    if (::fstat(fileno(in), &info) != 0) {
        const int error = errno;
        std::fclose(in);
        errno = error;
        return false;
    }
    // Opening the destination truncates it: when it is the source itself (by any name), the
    // copy would destroy what it is copying.
    if (::stat(destination.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
        existing.st_ino == info.st_ino) {
        std::fclose(in);
        errno = EINVAL;
        return false;
    }
    FILE* out = std::fopen(destination.c_str(), "we");
    if (out == nullptr) {
        const int error = errno;
        std::fclose(in);
        errno = error;
        return false;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    const size_t chunk = size == 0 ? kUnsizedChunk : std::min(size, kMaxChunk);
    const bool result = copyStream(in, out, chunk, cancel);
    const int error = errno;
    // A full disk may show only when the last buffered bytes are written out, at the close.
    const bool closed = std::fclose(out) == 0;
    std::fclose(in);
    if (result && !closed) {
        return false;
    }
    if (!result) {
        errno = error;
    }
    return result;
}

bool Filesystem::removeFile(const std::string& path) const {
    return ::unlink(path.c_str()) == 0;
}

bool Filesystem::chown(const std::string& path, uint32_t uid, uint32_t gid) const {
    return ::chown(path.c_str(), uid, gid) == 0;
}

bool Filesystem::chmod(const std::string& path, uint16_t mode) const {
    return ::chmod(path.c_str(), mode) == 0;
}

bool Filesystem::createDirectory(const std::string& path, const FileAttributes* attributes) const {
    if (attributes == nullptr) {
        return ::mkdir(path.c_str(), 0777) == 0;
    }
    if (::mkdir(path.c_str(), attributes->mode) != 0) {
        return false;
    }
    return chown(path, attributes->uid, attributes->gid);
}

bool Filesystem::lstat(const std::string& path, struct stat& info) const {
    return ::lstat(path.c_str(), &info) == 0;
}

bool Filesystem::stat(const std::string& path, struct stat& info) const {
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace pvt
}  // namespace filesystem
}  // namespace cmn
